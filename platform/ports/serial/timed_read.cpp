/*
 * Runs a read as a loop of take, test and wait: it takes what the source has, returns if the plan
 * is satisfied or its time is over, and otherwise sleeps until bytes, a time limit or an abort.
 * Limits are kept as points on the steady clock, so waking early never lengthens a read. The poll
 * helpers below turn such a point into a poll() time-out and recompute it after each signal.
 */
#include "ports/serial/timed_read.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace platform::ports {

PortResult RunTimedRead(const ReadPlan& plan, std::span<BYTE> buffer, ReadSource& source,
                        LazyWaiter& waiter) {
    const PortClock::time_point start = PortClock::now();
    std::optional<PortClock::time_point> deadline;
    if (plan.total) {
        deadline = start + *plan.total;
    }
    size_t got = 0;
    PortClock::time_point lastByte = start;
    for (;;) {
        std::optional<size_t> taken = source.TakeAvailable(buffer.subspan(got));
        if (!taken) {
            // Bytes that arrived before the device went are still handed over.
            return got > 0 ? PortResult::Done(static_cast<DWORD>(got))
                           : PortResult::Failed(ERROR_DEV_NOT_EXIST);
        }
        if (*taken > 0) {
            got += *taken;
            lastByte = PortClock::now();
        }
        // An empty buffer ends here on the first round, as got and the size are both 0.
        if (got == buffer.size() || plan.returnAtOnce || (plan.returnOnFirstByte && got > 0)) {
            return PortResult::Done(static_cast<DWORD>(got));
        }
        std::optional<PortClock::time_point> until = deadline;
        // The interval counts only once a byte has arrived, and restarts with each later batch.
        // With a total of 500 ms, an interval of 50 ms and the last byte at 480 ms, quietEnd is
        // 530 ms and the deadline of 500 ms wins.
        if (plan.interval && got > 0) {
            PortClock::time_point quietEnd = lastByte + *plan.interval;
            until = until ? std::min(*until, quietEnd) : quietEnd;
        }
        // Tested after the take, so bytes that came in right at the limit are still returned.
        // Running out of time is a success with a count, possibly 0.
        if (until && PortClock::now() >= *until) {
            return PortResult::Done(static_cast<DWORD>(got));
        }
        DWORD refused = ERROR_SUCCESS;
        const Waiter* registered = waiter.Get(refused);
        if (registered == nullptr) {
            return PortResult::Failed(refused);
        }
        switch (source.WaitForBytes(*registered, until)) {
        case Readiness::Aborted:
            return PortResult::Failed(ERROR_OPERATION_ABORTED);
        case Readiness::Failed:
            return PortResult::Failed(ERROR_GEN_FAILURE);
        case Readiness::TimedOut:
        case Readiness::Ready:
        case Readiness::Gone:
            // The next take hands over what is left, or tells that the device is gone.
            break;
        }
    }
}

int PollTimeout(std::optional<PortClock::time_point> until) {
    if (!until) {
        return -1;
    }
    // Rounded up, because 0.3 ms cut to 0 would make the caller spin until the limit. A limit
    // already past is clamped to 0, since a negative value would mean waiting forever; the upper
    // clamp, about 12 days, keeps the value within int.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - PortClock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30));
}

Readiness PollBesideWaiter(int fd, short events, const Waiter& waiter,
                           std::optional<PortClock::time_point> until) {
    pollfd entries[2] = {{fd, events, 0}, {waiter.Fd(), POLLIN, 0}};
    for (;;) {
        const int ready = poll(entries, 2, PollTimeout(until));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return Readiness::Failed;
        }
        // Looked at before the result for fd, so an abort wins even when bytes are ready too.
        if ((entries[1].revents & POLLIN) != 0) {
            return Readiness::Aborted;
        }
        return ready == 0 ? Readiness::TimedOut : Readiness::Ready;
    }
}

bool WaitUnlessClosing(int closingFd, int fd, short events,
                       std::optional<PortClock::time_point> until) {
    pollfd entries[2] = {{closingFd, POLLIN, 0}, {fd, events, 0}};
    // Without a port descriptor only closingFd is polled, and the call becomes a sleep that
    // closing can cut short.
    const nfds_t count = fd >= 0 ? 2 : 1;
    for (;;) {
        const int ready = poll(entries, count, PollTimeout(until));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // Reaching the time limit counts as true; a poll failure other than EINTR gives false,
        // just as closing does.
        return ready >= 0 && (entries[0].revents & POLLIN) == 0;
    }
}

} // namespace platform::ports
