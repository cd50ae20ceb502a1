#include "publish/pty_bridge.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "publish/open_watch.h"
#include "publish/published_pty.h"

namespace platform::publish {
namespace {

constexpr size_t ChunkSize = 4096;
// A pty that cannot be made now (out of ptys) is tried again after this long.
constexpr int RetryMilliseconds = 1000;
// At the end of a session the device-to-host thread may be between two calls when the
// interrupt comes; it is repeated this often until that thread has left.
constexpr auto InterruptRepeat = std::chrono::milliseconds(20);

bool IsHangUp(short revents) {
    return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Writes everything to the master, waiting for room; false when the program closed the
// pty or the session ends.
bool WriteToHost(int master, std::span<const uint8_t> bytes, int sessionEnd) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t written = write(master, bytes.data() + sent, bytes.size() - sent);
        if (written > 0) {
            sent += static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno != EAGAIN) {
            return false;
        }
        pollfd entries[2] = {{master, POLLOUT, 0}, {sessionEnd, POLLIN, 0}};
        if (poll(entries, 2, -1) < 0 && errno != EINTR) {
            return false;
        }
        if ((entries[1].revents & POLLIN) != 0 || IsHangUp(entries[0].revents)) {
            return false;
        }
    }
    return true;
}

// The device-to-host half of a session, on its own thread: the device's blocking wait
// for data cannot be part of the bridge's poll().
class DeviceToHost {
public:
    DeviceToHost(PortConnection& connection, int master)
        : connection_(connection), master_(master), thread_([this] { Run(); }) {}

    // Ends the copying and waits for the thread.
    void Stop() {
        over_.store(true);
        sessionEnd_.Signal();
        // The device hears of the program's end even when this half has already left.
        do {
            connection_.Interrupt();
            std::unique_lock lock(doneLock_);
            doneChanged_.wait_for(lock, InterruptRepeat, [this] { return done_.load(); });
        } while (!done_.load());
        thread_.join();
    }

private:
    void Run() {
        std::vector<uint8_t> buffer(ChunkSize);
        while (!over_.load()) {
            std::optional<size_t> received = connection_.Receive(buffer);
            if (!received || over_.load()) {
                break;
            }
            if (*received > 0 &&
                !WriteToHost(master_, std::span(buffer.data(), *received), sessionEnd_.Fd())) {
                break;
            }
        }
        std::lock_guard lock(doneLock_);
        done_.store(true);
        doneChanged_.notify_all();
    }

    PortConnection& connection_;
    const int master_;
    EventFd sessionEnd_;
    std::atomic<bool> over_{false};
    std::atomic<bool> done_{false};
    std::mutex doneLock_;
    std::condition_variable doneChanged_;
    std::thread thread_;
};

} // namespace

PtyBridge::PtyBridge(std::string linkPath, std::unique_ptr<PortConnector> connector)
    : linkPath_(std::move(linkPath)), connector_(std::move(connector)), thread_([this] { Run(); }) {
}

PtyBridge::~PtyBridge() {
    stop_.Signal();
    thread_.join();
}

void PtyBridge::Run() {
    Offer offer = OfferNextPty();
    while (offer.pty) {
        if (!WaitForOpener(*offer.watch)) {
            return;
        }
        Offer next;
        Serve(*offer.pty, [&] { next = OfferNextPty(); });
        if (StopRequested()) {
            return;
        }
        if (!next.pty) {
            next = OfferNextPty();
        }
        // The last session's pty goes here; the link already points at the next one.
        offer = std::move(next);
    }
}

PtyBridge::Offer PtyBridge::OfferNextPty() {
    for (;;) {
        Offer offer;
        offer.pty = std::make_unique<PublishedPty>(linkPath_);
        if (offer.pty->Valid()) {
            // Watched before it is published: a program that opens the link at once is seen.
            offer.watch = std::make_unique<OpenWatch>(offer.pty->SlavePath());
            if (!offer.watch->Valid()) {
                fprintf(stderr, "forkline: cannot watch %s for programs; %s is not served\n",
                        offer.pty->SlavePath().c_str(), linkPath_.c_str());
            } else if (offer.pty->Publish()) {
                return offer;
            }
        }
        if (!PauseBeforeRetry()) {
            return {};
        }
    }
}

bool PtyBridge::PauseBeforeRetry() {
    pollfd entry{stop_.Fd(), POLLIN, 0};
    return poll(&entry, 1, RetryMilliseconds) == 0;
}

bool PtyBridge::StopRequested() const {
    pollfd entry{stop_.Fd(), POLLIN, 0};
    return poll(&entry, 1, 0) != 0;
}

bool PtyBridge::WaitForOpener(const OpenWatch& watch) {
    for (;;) {
        pollfd entries[2] = {{stop_.Fd(), POLLIN, 0}, {watch.Fd(), POLLIN, 0}};
        if (poll(entries, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if ((entries[0].revents & POLLIN) != 0) {
            return false;
        }
        if ((entries[1].revents & POLLIN) != 0) {
            return true;
        }
    }
}

void PtyBridge::Serve(PublishedPty& pty, const std::function<void()>& programGone) {
    pty.RefuseFurtherOpeners();
    std::unique_ptr<PortConnection> connection = connector_->Connect();
    if (!connection) {
        // The port is taken (two openers already): the program is hung up on at once, as
        // the device would refuse it, rather than left on a line that carries nothing.
        fprintf(stderr, "forkline: a program opened %s but the port is in use\n",
                linkPath_.c_str());
        programGone();
        return;
    }
    DeviceToHost deviceToHost(*connection, pty.Master());
    if (CopyHostToDevice(pty, *connection) == Ended::ProgramGone) {
        programGone();
    }
    deviceToHost.Stop();
}

PtyBridge::Ended PtyBridge::CopyHostToDevice(PublishedPty& pty, PortConnection& connection) {
    std::vector<uint8_t> buffer(ChunkSize);
    for (;;) {
        pollfd entries[2] = {{stop_.Fd(), POLLIN, 0}, {pty.Master(), POLLIN, 0}};
        if (poll(entries, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Ended::ProgramGone;
        }
        if ((entries[0].revents & POLLIN) != 0) {
            return Ended::Stopped;
        }
        if ((entries[1].revents & POLLIN) != 0) {
            ssize_t got = read(pty.Master(), buffer.data(), buffer.size());
            if (got > 0) {
                connection.Send(std::span(buffer.data(), static_cast<size_t>(got)));
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            return Ended::ProgramGone;
        }
        // The last descriptor of the slave was closed: the program is gone.
        if (IsHangUp(entries[1].revents)) {
            return Ended::ProgramGone;
        }
    }
}

} // namespace platform::publish
