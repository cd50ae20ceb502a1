// The watch of a host serial port: the device's end is waited for, then its path is tried
// again until the device is back, the port closes or the input wait is over.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ports/hostserial/host_serial_port.h"
#include "ports/hostserial/termios_line.h"
#include "ports/serial/timed_read.h"

namespace platform::ports {
namespace {

// How often the path of a lost device is tried: an open of a missing path costs nothing,
// and a receiver that is back starts delivering at once.
constexpr auto ReopenInterval = std::chrono::milliseconds(100);

// Why the line ended, as the stderr line and the status board say it.
std::string LossReason(int cause) {
    if (cause == 0 || cause == EIO || cause == ENXIO || cause == ENODEV) {
        return "unplugged";
    }
    return strerror(cause);
}

} // namespace

void HostSerialPort::Watch(std::shared_ptr<HostLine> line) {
    for (;;) {
        if (!WaitUnlessClosing(closing_.Fd(), line->Receiver().GoneFd(), POLLIN, std::nullopt)) {
            return;
        }
        const int cause = line->EndCause();
        {
            std::lock_guard guard(lock_);
            if (line_ == line) {
                TakeDownLocked();
            }
        }
        // The old descriptor goes now: a USB device that comes back gets its old name only
        // once nothing holds the one that went.
        line.reset();
        presence_.Lost(LossReason(cause));
        const std::optional<InputPresence::Clock::time_point> ends = presence_.WaitEnds();
        for (;;) {
            line = Reopen();
            if (line) {
                ComeBack(line);
                break;
            }
            const auto now = InputPresence::Clock::now();
            if (ends && now >= *ends) {
                GiveUp();
                return;
            }
            auto next = now + ReopenInterval;
            if (ends) {
                next = std::min(next, *ends);
            }
            if (!WaitUnlessClosing(closing_.Fd(), -1, 0, next)) {
                return;
            }
        }
    }
}

std::shared_ptr<HostLine> HostSerialPort::Reopen() {
    LineRefusal refusal;
    std::shared_ptr<HostLine> line = HostLine::Open(hostPath_, nullptr, refusal);
    if (!line) {
        return nullptr;
    }
    DCB dcb{};
    {
        std::lock_guard guard(lock_);
        dcb = dcb_;
    }
    // The settings the program gave the port; a device that refuses them now runs as it
    // came, as one plugged in with other defaults would.
    ApplyLineSettings(line->Fd(), dcb);
    return line;
}

void HostSerialPort::ComeBack(std::shared_ptr<HostLine> line) {
    {
        std::lock_guard guard(lock_);
        line_ = std::move(line);
        settled_.Signal();
    }
    presence_.Back();
}

void HostSerialPort::GiveUp() {
    // Said first: the reads that now fail are explained by the time a caller sees them.
    presence_.GaveUp();
    std::lock_guard guard(lock_);
    givenUp_ = true;
    settled_.Signal();
}

} // namespace platform::ports
