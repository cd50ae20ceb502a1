#include "publish/device_session.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "publish/pacing.h"

namespace platform::publish {
namespace {

// The most taken from the device at once: what a sink may have room for (a TCP server's
// whole client queue), so that a busy stream is taken in few large reads.
constexpr size_t ChunkSize = 64 * 1024;
// The program's bytes waiting for the device; more is dropped.
constexpr size_t OutboxLimit = 4096;
// A sink without a readiness descriptor, or one whose wake-up cannot be relied on below
// the line discipline's throttle mark, is asked again while it is full: soon at first (a
// reader that keeps reading has taken its bytes within a millisecond), then less and less
// often, down to once a RoomRecheck for a reader that stopped.
constexpr int RoomRecheckMilliseconds = static_cast<int>(RoomRecheck.count());
// At the end of a session the thread may be between two calls when the interrupt comes;
// it is repeated this often until the thread has left.
constexpr auto InterruptRepeat = std::chrono::milliseconds(20);

int WatchForRoom(int wakeFd, int roomFd) {
    int watch = epoll_create1(EPOLL_CLOEXEC);
    if (watch < 0) {
        return -1;
    }
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = wakeFd;
    epoll_ctl(watch, EPOLL_CTL_ADD, wakeFd, &wake);
    if (roomFd >= 0) {
        epoll_event room{};
        room.events = EPOLLOUT | EPOLLET;
        room.data.fd = roomFd;
        epoll_ctl(watch, EPOLL_CTL_ADD, roomFd, &room);
    }
    return watch;
}

} // namespace

DeviceSession::DeviceSession(std::unique_ptr<PortConnection> connection, StreamSink& sink)
    : connection_(std::move(connection)), sink_(sink),
      roomWatch_(WatchForRoom(wake_.Fd(), sink.RoomFd())), thread_([this] { Run(); }) {}

DeviceSession::~DeviceSession() {
    Stop();
    if (roomWatch_ >= 0) {
        close(roomWatch_);
    }
    // What the session delivered is a stream of its own: the next session's begins anew.
    sink_.EndOfStream();
}

void DeviceSession::Stop() {
    stopping_.store(true);
    wakeSignalled_.store(true);
    wake_.Signal();
    // The device hears of the program's end even when the thread has already left.
    do {
        connection_->Interrupt();
        std::unique_lock lock(doneLock_);
        doneChanged_.wait_for(lock, InterruptRepeat, [this] { return done_.load(); });
    } while (!done_.load());
    thread_.join();
}

void DeviceSession::QueueForDevice(std::span<const uint8_t> bytes) {
    {
        std::lock_guard guard(lock_);
        const size_t fits = std::min(bytes.size(), OutboxLimit - outbox_.size());
        outbox_.insert(outbox_.end(), bytes.begin(), bytes.begin() + fits);
    }
    RepeatWake();
}

bool DeviceSession::SendPending() {
    std::lock_guard guard(lock_);
    return !outbox_.empty();
}

void DeviceSession::RepeatWake() {
    wakeSignalled_.store(true);
    wake_.Signal();
    connection_->Wake();
}

void DeviceSession::Run() {
    // Grown to the largest room a sink offers, and kept: a pty's is far below ChunkSize.
    while (!stopping_.load()) {
        SendQueued();
        if (!held_.empty()) {
            if (!DeliverHeld()) {
                WaitForRoom();
            }
            continue;
        }
        const size_t room = std::min(sink_.Room(), ChunkSize);
        if (room == 0) {
            WaitForRoom();
            continue;
        }
        roomWaits_ = 0;
        held_.resize(room);
        std::optional<size_t> received = connection_->Receive(held_);
        held_.resize(received ? *received : 0);
        if (!received || stopping_.load()) {
            break;
        }
        DeliverHeld();
    }
    std::lock_guard lock(doneLock_);
    done_.store(true);
    doneChanged_.notify_all();
}

bool DeviceSession::DeliverHeld() {
    const size_t room = std::min(sink_.Room(), held_.size());
    if (room == 0) {
        return false;
    }
    const size_t taken = sink_.Deliver(std::span(held_.data(), room));
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(taken));
    if (taken > 0) {
        roomWaits_ = 0;
    }
    return taken > 0;
}

void DeviceSession::SendQueued() {
    // Cleared first: a wake for bytes queued after the swap stays seen. Most rounds have
    // nothing to send and no wake to clear.
    if (!wakeSignalled_.exchange(false)) {
        return;
    }
    wake_.Clear();
    std::vector<uint8_t> sending;
    {
        std::lock_guard guard(lock_);
        sending.swap(outbox_);
    }
    if (!sending.empty()) {
        connection_->Send(sending);
    }
}

void DeviceSession::WaitForRoom() {
    const int timeout = std::min(RoomRecheckMilliseconds, 1 << std::min(roomWaits_, 8));
    ++roomWaits_;
    if (roomWatch_ < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
        return;
    }
    epoll_event events[2];
    while (epoll_wait(roomWatch_, events, 2, timeout) < 0 && errno == EINTR) {
    }
}

} // namespace platform::publish
