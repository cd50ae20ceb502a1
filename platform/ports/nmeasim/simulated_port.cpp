/*
 * Answers a serial port's requests from simulated receiver output in which a byte becomes readable
 * only when its time on the line has come. Requests that touch the stream pass it the current
 * PortClock time under lock_. A wait works out under the lock when the next byte is due, then
 * polls with the lock released, so other requests can go on while it sleeps. No descriptor signals
 * data: the poll turns readable only on an abort.
 */
#include "ports/nmeasim/simulated_port.h"

#include <poll.h>

#include <cerrno>

#include "ports/nmeasim/simulated_receiver.h"
#include "ports/serial/port_defaults.h"

namespace platform::ports {
namespace {

// The first burst comes at the next whole second of the wall clock, as a receiver's do.
PortClock::time_point NextWholeSecond() {
    auto wall = std::chrono::system_clock::now();
    auto intoSecond = wall.time_since_epoch() % std::chrono::seconds(1);
    // The rest of the wall second is carried over to PortClock, so later wall clock steps do not
    // move the bursts. At 12:00:00.300 the result is 0.7 s from now; exactly on a second it is a
    // full second.
    return PortClock::now() + (std::chrono::seconds(1) - intoSecond);
}

PacedStream::BurstMaker ReceiverBursts() {
    return [receiver = SimulatedReceiver()](uint64_t second) {
        return receiver.Burst(static_cast<double>(second), std::chrono::system_clock::now());
    };
}

DCB GpsDcb() {
    DCB dcb = DefaultDcb();
    dcb.BaudRate = CBR_4800; // what an NMEA receiver speaks out of the box
    return dcb;
}

} // namespace

std::unique_ptr<SerialPort> SimulatedPort::Open(const std::string&, DWORD&) {
    return std::make_unique<SimulatedPort>();
}

// stream_ reads dcb_.BaudRate, so dcb_ must stay declared before stream_ in the class.
SimulatedPort::SimulatedPort()
    : dcb_(GpsDcb()), stream_(ReceiverBursts(), NextWholeSecond(), dcb_.BaudRate) {}

std::optional<size_t> SimulatedPort::TakeAvailable(std::span<BYTE> buffer) {
    std::lock_guard guard(lock_);
    return stream_.Take(buffer, PortClock::now());
}

Readiness SimulatedPort::SleepUntilNextByte(const Waiter& waiter,
                                            std::optional<PortClock::time_point> until) {
    PortClock::time_point due;
    {
        std::lock_guard guard(lock_);
        due = stream_.NextByteAt(PortClock::now());
    }
    // The earlier moment wins: with a byte due in 2 ms and `until` 1 ms away, the sleep is 1 ms.
    // TimedOut therefore does not tell which of the two came, and an interrupted poll gives it
    // too.
    if (until && *until < due) {
        due = *until;
    }
    pollfd entry{waiter.Fd(), POLLIN, 0};
    int ready = poll(&entry, 1, PollTimeout(due));
    if (ready < 0) {
        return errno == EINTR ? Readiness::TimedOut : Readiness::Failed;
    }
    return ready > 0 ? Readiness::Aborted : Readiness::TimedOut;
}

Readiness SimulatedPort::SleepUntilAborted(const Waiter& waiter) {
    pollfd entry{waiter.Fd(), POLLIN, 0};
    // Without a time limit poll cannot return 0, so a result that is not negative means the abort.
    int ready = poll(&entry, 1, -1);
    if (ready < 0) {
        return errno == EINTR ? Readiness::TimedOut : Readiness::Failed;
    }
    return Readiness::Aborted;
}

Readiness SimulatedPort::WaitForBytes(const Waiter& waiter,
                                      std::optional<PortClock::time_point> until) {
    return SleepUntilNextByte(waiter, until);
}

PortResult SimulatedPort::Write(std::span<const BYTE> bytes) {
    return PortResult::Done(static_cast<DWORD>(bytes.size()));
}

PortResult SimulatedPort::GetState(DCB& dcb) {
    std::lock_guard guard(lock_);
    dcb = dcb_;
    return PortResult::Done(0);
}

PortResult SimulatedPort::SetState(const DCB& dcb) {
    // Checked before anything is stored, so a refused DCB leaves the settings and the rate as they
    // were.
    if (!IsOfferedLine(dcb)) {
        return PortResult::Failed(ERROR_INVALID_PARAMETER);
    }
    std::lock_guard guard(lock_);
    dcb_ = dcb;
    // GetState hands this copy back, so its length field must not depend on what the caller filled
    // in.
    dcb_.DCBlength = sizeof(DCB);
    stream_.SetBaudRate(dcb.BaudRate, PortClock::now());
    return PortResult::Done(0);
}

std::optional<size_t> SimulatedPort::BytesAvailable() {
    std::lock_guard guard(lock_);
    return stream_.Available(PortClock::now());
}

Readiness SimulatedPort::WaitForMaskEvent(const Waiter& waiter, DWORD mask) {
    // Without EV_RXCHAR nothing this port does is an event: sleep until aborted.
    if ((mask & EV_RXCHAR) == 0) {
        return SleepUntilAborted(waiter);
    }
    return SleepUntilNextByte(waiter, std::nullopt);
}

PortResult SimulatedPort::Purge(DWORD flags) {
    // Done before lock_ is taken and for any flags; only PURGE_RXCLEAR goes on to the stream, as
    // written bytes are never queued.
    AbortPurgedWaits(flags);
    if ((flags & PURGE_RXCLEAR) != 0) {
        std::lock_guard guard(lock_);
        stream_.DiscardReceived(PortClock::now());
    }
    return PortResult::Done(0);
}

PortResult SimulatedPort::GetStatus(SERIAL_DEV_STATUS& status) {
    std::lock_guard guard(lock_);
    status = {};
    status.ComStat.cbInQue = static_cast<DWORD>(stream_.Available(PortClock::now()));
    return PortResult::Done(sizeof status);
}

PortResult SimulatedPort::GetModemStatus(DWORD& modemStatus) {
    modemStatus = 0;
    return PortResult::Done(sizeof modemStatus);
}

PortResult SimulatedPort::ControlLine(DWORD) {
    return PortResult::Done(0);
}

} // namespace platform::ports
