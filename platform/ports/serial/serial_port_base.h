// What every built-in port's opener keeps alike: its time-outs and event mask, the timed
// read and the event wait over the port's own source of bytes, and the blocked calls that a
// new mask, a purge, an abort or the close end.
#pragma once

#include <atomic>
#include <mutex>

#include "ports/serial/abortable_wait.h"
#include "ports/serial/serial_port.h"
#include "ports/serial/timed_read.h"

namespace platform::ports {

class SerialPortBase : public SerialPort, private ReadSource {
public:
    PortResult Read(std::span<BYTE> buffer) final;
    PortResult GetTimeouts(COMMTIMEOUTS& timeouts) final;
    PortResult SetTimeouts(const COMMTIMEOUTS& timeouts) final;
    PortResult GetWaitMask(DWORD& mask) final;
    PortResult SetWaitMask(DWORD mask) final;
    // Reports EV_RXCHAR while received bytes wait (the only event these ports raise); ends
    // with no events when a new mask is set, and fails when aborted or the device goes.
    PortResult WaitOnMask(DWORD& events) final;
    PortResult GetProperties(COMMPROP& properties) final;
    // The host sizes a port's queues itself.
    PortResult SetQueueSize(DWORD inQueue, DWORD outQueue) final;
    void AbortAll() final;
    void Close() final;

protected:
    SerialPortBase();

    COMMTIMEOUTS Timeouts();
    DWORD WaitMask();
    // A waiter registered after Close is ended at once; calls on their way in fail.
    bool Closed() const { return waits_.Closed(); }
    // When a write of `count` bytes must end by the write time-outs; nothing when it takes as
    // long as it takes.
    std::optional<PortClock::time_point> WriteDeadline(DWORD count);
    // Why a write cannot begin (no waiter could be made, or the port is closed); nothing
    // when it can.
    std::optional<PortResult> WriteRefusal(const Waiter& waiter) const;
    // Ends the reads and writes that PURGE_RXABORT and PURGE_TXABORT in `flags` name.
    void AbortPurgedWaits(DWORD flags);

    AbortableWaits waits_;

private:
    // Bytes received and not yet read; nothing once the device is gone and they are all read.
    virtual std::optional<size_t> BytesAvailable() = 0;
    // A mask wait's sleep: until bytes may have arrived (when `mask` has EV_RXCHAR), the
    // device goes (Gone) or the waiter is aborted.
    virtual Readiness WaitForMaskEvent(const Waiter& waiter, DWORD mask) = 0;

    std::mutex settingsLock_; // guards timeouts_ and waitMask_
    COMMTIMEOUTS timeouts_;
    DWORD waitMask_ = 0;
    // Changes with every AbortAll: a mask wait that was woken tells an abort from a new mask.
    std::atomic<unsigned> abortGeneration_{0};
};

} // namespace platform::ports
