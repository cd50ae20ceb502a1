/*
 * Runs the parts of an opener that do not depend on where its bytes come from: timed reads, event
 * waits and the settings behind them. The derived port supplies the bytes, and Read hands this
 * object to RunTimedRead as the source. Settings are copied out under their lock, so new time-outs
 * apply to later calls and not to a read already planned. Blocking calls register with waits_,
 * through which a new mask, a purge, an abort or the close reaches them.
 */
#include "ports/serial/serial_port_base.h"

#include "ports/serial/comm_timeouts.h"
#include "ports/serial/port_defaults.h"

namespace platform::ports {

SerialPortBase::SerialPortBase() : timeouts_(DefaultTimeouts()) {}

PortResult SerialPortBase::Read(std::span<BYTE> buffer) {
    const ReadPlan plan = PlanRead(Timeouts(), static_cast<DWORD>(buffer.size()));
    LazyWaiter waiter(waits_, WaitKind::Read);
    // Checked before any bytes are taken, so a read that comes after Close fails even if received
    // bytes are waiting.
    if (Closed()) {
        return PortResult::Failed(ERROR_INVALID_HANDLE);
    }
    return RunTimedRead(plan, buffer, *this, waiter);
}

std::optional<PortClock::time_point> SerialPortBase::WriteDeadline(DWORD count) {
    const std::optional<Milliseconds> total = PlanWrite(Timeouts(), count);
    if (!total) {
        return std::nullopt;
    }
    // A fixed point in time, so a write done in pieces does not restart its limit: multiplier 2,
    // constant 100 and 50 bytes give 200 ms from this call.
    return PortClock::now() + *total;
}

std::optional<PortResult> SerialPortBase::WriteRefusal(const Waiter& waiter) const {
    if (!waiter.Usable()) {
        return PortResult::Failed(ERROR_NO_SYSTEM_RESOURCES);
    }
    if (Closed()) {
        return PortResult::Failed(ERROR_INVALID_HANDLE);
    }
    return std::nullopt;
}

COMMTIMEOUTS SerialPortBase::Timeouts() {
    std::lock_guard guard(settingsLock_);
    return timeouts_;
}

DWORD SerialPortBase::WaitMask() {
    std::lock_guard guard(settingsLock_);
    return waitMask_;
}

PortResult SerialPortBase::GetTimeouts(COMMTIMEOUTS& timeouts) {
    timeouts = Timeouts();
    return PortResult::Done(0);
}

PortResult SerialPortBase::SetTimeouts(const COMMTIMEOUTS& timeouts) {
    std::lock_guard guard(settingsLock_);
    timeouts_ = timeouts;
    return PortResult::Done(0);
}

PortResult SerialPortBase::GetWaitMask(DWORD& mask) {
    mask = WaitMask();
    return PortResult::Done(0);
}

PortResult SerialPortBase::SetWaitMask(DWORD mask) {
    {
        std::lock_guard guard(settingsLock_);
        // Stored before the abort: a wait that registers after the abort then reads the new mask.
        // In the other order it could sleep on the old mask with nothing to wake it.
        waitMask_ = mask;
    }
    waits_.Abort(static_cast<unsigned>(WaitKind::Mask));
    return PortResult::Done(0);
}

PortResult SerialPortBase::WaitOnMask(DWORD& events) {
    // Read before the waiter registers, so an abort in between shows up as a changed number: 3
    // here and 4 at the check below ends the call.
    const unsigned generation = abortGeneration_.load();
    Waiter waiter(waits_, WaitKind::Mask);
    if (!waiter.Usable()) {
        return PortResult::Failed(ERROR_NO_SYSTEM_RESOURCES);
    }
    // An abort or a new mask that came before the waiter was registered did not wake it.
    if (Closed()) {
        return PortResult::Failed(ERROR_INVALID_HANDLE);
    }
    if (abortGeneration_.load() != generation) {
        return PortResult::Failed(ERROR_OPERATION_ABORTED);
    }
    const DWORD mask = WaitMask();
    for (;;) {
        // Counted before each sleep, so bytes that are already waiting are reported without one.
        // Ready and TimedOut only lead back here; neither is reported as an event itself.
        std::optional<size_t> available = BytesAvailable();
        if (!available) {
            return PortResult::Failed(ERROR_DEV_NOT_EXIST);
        }
        if ((mask & EV_RXCHAR) != 0 && *available > 0) {
            events = EV_RXCHAR;
            return PortResult::Done(sizeof(DWORD));
        }
        switch (WaitForMaskEvent(waiter, mask)) {
        case Readiness::Aborted:
            // Close raises the number too, so a wait that it wakes fails as aborted and is not
            // taken for one ended by a new mask.
            if (abortGeneration_.load() != generation) {
                return PortResult::Failed(ERROR_OPERATION_ABORTED);
            }
            // A new mask ends the wait with no events, as the platform does.
            events = 0;
            return PortResult::Done(sizeof(DWORD));
        case Readiness::Failed:
            return PortResult::Failed(ERROR_GEN_FAILURE);
        case Readiness::Gone:
            return PortResult::Failed(ERROR_DEV_NOT_EXIST);
        case Readiness::Ready:
        case Readiness::TimedOut:
            break;
        }
    }
}

PortResult SerialPortBase::GetProperties(COMMPROP& properties) {
    properties = DefaultProperties();
    return PortResult::Done(sizeof properties);
}

PortResult SerialPortBase::SetQueueSize(DWORD, DWORD) {
    return PortResult::Done(0);
}

// Only the two abort flags count here, and mask waits are left alone; discarding queued bytes is
// up to the caller.
void SerialPortBase::AbortPurgedWaits(DWORD flags) {
    unsigned aborted = 0;
    if ((flags & PURGE_RXABORT) != 0) {
        aborted |= static_cast<unsigned>(WaitKind::Read);
    }
    if ((flags & PURGE_TXABORT) != 0) {
        aborted |= static_cast<unsigned>(WaitKind::Write);
    }
    waits_.Abort(aborted);
}

void SerialPortBase::AbortAll() {
    // Raised before the waits are woken; otherwise a woken mask wait could see the old number and
    // return success with no events.
    abortGeneration_.fetch_add(1);
    waits_.Abort(AllWaitKinds);
}

void SerialPortBase::Close() {
    abortGeneration_.fetch_add(1);
    waits_.Close();
}

} // namespace platform::ports
