// The watch of a network source that can be lost (a TCP server, a broker): the stream's end
// is a device that went away, and the source is tried again after a growing pause until it
// answers, the port closes or the input wait is over.
#include <poll.h>

#include <algorithm>

#include "net/reconnect_pause.h"
#include "ports/netsource/net_source_port.h"
#include "ports/serial/timed_read.h"

namespace platform::ports {
namespace {

// A connection that stayed up this long was not a server that keeps dropping us: its loss
// is tried again after the first, shortest pause.
constexpr auto SteadyConnection = net::ReconnectPause::Longest;

} // namespace

bool NetSourcePort::AwaitEnd(const std::shared_ptr<NetSource>& source) {
    // Only the end wakes it; bytes are the readers' business.
    const pollfd end = source->EndEvent();
    return WaitUnlessClosing(closing_.Fd(), end.fd, end.events, std::nullopt);
}

void NetSourcePort::Watch(std::shared_ptr<NetSource> source) {
    net::ReconnectPause pause;
    for (;;) {
        const PortClock::time_point connectedAt = PortClock::now();
        if (!AwaitEnd(source)) {
            return;
        }
        {
            std::lock_guard guard(lock_);
            if (source_ == source) {
                TakeDownLocked();
            }
        }
        // Taken down, the source has read its end and knows why.
        const std::string reason = source->EndReason();
        source.reset();
        presence_.Lost(reason.empty() ? "the connection ended" : reason);
        if (PortClock::now() - connectedAt >= SteadyConnection) {
            pause.Reset();
        }
        const std::optional<PortClock::time_point> ends = presence_.WaitEnds();
        for (;;) {
            auto next = PortClock::now() + pause.Next();
            if (ends) {
                next = std::min(next, *ends);
            }
            if (!WaitUnlessClosing(closing_.Fd(), -1, 0, next)) {
                return;
            }
            if (ends && PortClock::now() >= *ends) {
                GiveUp();
                return;
            }
            std::string why;
            source = Reconnect(why);
            if (source) {
                ComeBack(source);
                break;
            }
            presence_.StillLost(why);
        }
    }
}

std::shared_ptr<NetSource> NetSourcePort::Reconnect(std::string& why) {
    return redial_(closing_.Fd(), why);
}

void NetSourcePort::ComeBack(std::shared_ptr<NetSource> source) {
    {
        std::lock_guard guard(lock_);
        source_ = std::move(source);
        settled_.Signal();
    }
    presence_.Back();
}

void NetSourcePort::GiveUp() {
    // Said first: the reads that now fail are explained by the time a caller sees them.
    presence_.GaveUp();
    std::lock_guard guard(lock_);
    givenUp_ = true;
    settled_.Signal();
}

} // namespace platform::ports
