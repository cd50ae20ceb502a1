// A read under the platform's time-out rules, for any port that can hand over the bytes it
// has and wait for more.
#pragma once

#include <chrono>
#include <optional>
#include <span>

#include "ports/serial/abortable_wait.h"
#include "ports/serial/comm_timeouts.h"
#include "ports/serial/serial_port.h"

namespace platform::ports {

using PortClock = std::chrono::steady_clock;

// Gone: the device went away (unplugged, the far end of a pty closed).
enum class Readiness { Ready, TimedOut, Aborted, Failed, Gone };

class ReadSource {
public:
    virtual ~ReadSource() = default;
    // Bytes taken at once (possibly 0), or nothing when the device is gone.
    virtual std::optional<size_t> TakeAvailable(std::span<BYTE> buffer) = 0;
    // Until more bytes may be there, `until` passes or `waiter` is aborted.
    virtual Readiness WaitForBytes(const Waiter& waiter,
                                   std::optional<PortClock::time_point> until) = 0;
};

// A read that finds what it asked for, or that may not wait, makes no waiter.
PortResult RunTimedRead(const ReadPlan& plan, std::span<BYTE> buffer, ReadSource& source,
                        LazyWaiter& waiter);

// poll()'s time-out argument for a wait until `until` (none: -1, no limit).
int PollTimeout(std::optional<PortClock::time_point> until);

// Polls `fd` for `events` beside the waiter's eventfd until `until` (none: without limit),
// looking again after a signal: Aborted when the waiter was ended, whatever else is ready.
Readiness PollBesideWaiter(int fd, short events, const Waiter& waiter,
                           std::optional<PortClock::time_point> until);

// The wait of a port's watch thread: until `fd` (none when -1) is ready for `events` or
// `until` passes; false when `closingFd` turned readable first (the port closes).
bool WaitUnlessClosing(int closingFd, int fd, short events,
                       std::optional<PortClock::time_point> until);

} // namespace platform::ports
