#include "ports/hostserial/tty_receiver.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace platform::ports {
namespace {

// A queue that was full is read into again only once a reader has made this share of it
// free: the thread then takes the tty's bytes in a few large reads instead of one small
// read, and one wake-up, per read of the program's. A reader never waits meanwhile: the
// queue is far from empty.
constexpr size_t RefillShare = 4;

// A tty whose far end closed fails reads with EIO until the hang-up is through, then reads
// as ended: either way it hung up, which is not a failure of the device.
bool HungUp(int fd) {
    pollfd entry{fd, 0, 0};
    return poll(&entry, 1, 0) > 0 && (entry.revents & POLLHUP) != 0;
}

// What one read of the tty gave; needs no lock.
struct TtyRead {
    size_t bytes = 0; // 0: none there
    bool gone = false;
    int error = 0; // why it is gone: an errno value, 0 for a hang-up
};

TtyRead ReadOnce(int fd, std::span<BYTE> buffer) {
    for (;;) {
        ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            return {static_cast<size_t>(got)};
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno == EAGAIN) {
            return {};
        }
        // 0 from a non-blocking raw tty with VMIN 1, or EIO: the line was hung up.
        return {0, true, got < 0 && !HungUp(fd) ? errno : 0};
    }
}

} // namespace

TtyReceiver::TtyReceiver(int fd, size_t capacity, LineGone lineGone)
    : fd_(fd), reportGone_(std::move(lineGone)), queue_(capacity) {
    if (!stop_.Valid() || !room_.Valid() || !ready_.Valid() || !gone_.Valid()) {
        return;
    }
    try {
        thread_ = std::thread([this] { Run(); });
        running_ = true;
    } catch (const std::system_error&) {
        // No thread: the port cannot receive, and says so when it is opened.
    }
}

TtyReceiver::~TtyReceiver() {
    if (thread_.joinable()) {
        stop_.Signal();
        thread_.join();
    }
}

std::optional<size_t> TtyReceiver::Take(std::span<BYTE> buffer) {
    std::unique_lock guard(lock_);
    if (queue_.Count() == 0) {
        // A read of the thread's that is under way holds the oldest bytes.
        readEnded_.wait(guard, [this] { return !receiving_; });
    }
    if (queue_.Count() == 0) {
        // Nothing queued, so nothing older than what the tty holds: the reader may take that
        // itself, which also shows an unplug at the very next read.
        if (lineGone_) {
            return std::nullopt;
        }
        return ReadTty(buffer);
    }
    const size_t taken = queue_.Take(buffer);
    if (waitingForRoom_ && RoomToRefill()) {
        waitingForRoom_ = false;
        room_.Signal();
    }
    if (queue_.Count() == 0 && !lineGone_) {
        ready_.Clear();
    }
    return taken;
}

std::optional<size_t> TtyReceiver::Available() {
    std::lock_guard guard(lock_);
    if (queue_.Count() == 0 && lineGone_) {
        return std::nullopt;
    }
    return queue_.Count();
}

bool TtyReceiver::Discard() {
    std::lock_guard guard(lock_);
    const bool flushed = ioctl(fd_, TCFLSH, 0 /* TCIFLUSH */) == 0;
    queue_.Drop();
    discardedWhileReceiving_ = receiving_;
    if (waitingForRoom_) {
        waitingForRoom_ = false;
        room_.Signal();
    }
    if (!lineGone_) {
        ready_.Clear();
    }
    return flushed;
}

void TtyReceiver::Run() {
    for (;;) {
        bool queueFull = false;
        {
            std::lock_guard guard(lock_);
            if (lineGone_) {
                return;
            }
            queueFull = queue_.Room() == 0;
            waitingForRoom_ = queueFull;
        }
        if (!WaitForInput(queueFull)) {
            return;
        }
        if (!queueFull) {
            std::unique_lock guard(lock_);
            FillQueue(guard);
        }
    }
}

bool TtyReceiver::WaitForInput(bool queueFull) {
    // While the queue is full the tty is not polled at all: its bytes stay where they are.
    pollfd entries[2] = {{stop_.Fd(), POLLIN, 0}, {queueFull ? room_.Fd() : fd_, POLLIN, 0}};
    for (;;) {
        int ready = poll(entries, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || (entries[0].revents & POLLIN) != 0) {
            return false;
        }
        if (queueFull) {
            room_.Clear();
        }
        return true;
    }
}

std::optional<size_t> TtyReceiver::ReadTty(std::span<BYTE> buffer) {
    const TtyRead got = ReadOnce(fd_, buffer);
    if (got.gone) {
        MarkGone(got.error);
        return std::nullopt;
    }
    return got.bytes;
}

bool TtyReceiver::RoomToRefill() const {
    return queue_.Room() >= std::max<size_t>(1, queue_.Capacity() / RefillShare);
}

void TtyReceiver::FillQueue(std::unique_lock<std::mutex>& guard) {
    // A reader may have taken the bytes since the poll, or the ring may wrap: read until
    // the tty has given less than there was room for, or the queue has no room. A read
    // that finds the tty empty would wait for the tty's own buffer work to be done; the
    // next poll tells soon enough when more has come.
    while (!lineGone_ && queue_.Room() > 0) {
        queue_.Rewind();
        const std::span<BYTE> room = queue_.RoomAtTail();
        receiving_ = true;
        discardedWhileReceiving_ = false;
        guard.unlock();
        const TtyRead got = ReadOnce(fd_, room);
        guard.lock();
        receiving_ = false;
        readEnded_.notify_all();
        if (got.gone) {
            MarkGone(got.error);
            return;
        }
        if (got.bytes == 0 || discardedWhileReceiving_) {
            return;
        }
        const bool wasEmpty = queue_.Count() == 0;
        queue_.Commit(got.bytes);
        if (wasEmpty) {
            ready_.Signal();
        }
        if (got.bytes < room.size()) {
            return;
        }
    }
}

void TtyReceiver::MarkGone(int error) {
    lineGone_ = true;
    // Told before the eventfds say it: whoever wakes on them finds the cause already there.
    if (reportGone_) {
        reportGone_(error);
    }
    ready_.Signal();
    gone_.Signal();
}

} // namespace platform::ports
