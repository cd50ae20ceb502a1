// What every built-in port's opener keeps alike: its time-outs and event mask, the timed
// read over the port's own source of bytes, and the blocked calls that a new mask, a
// purge, an abort or the close end.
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
    PortResult GetProperties(COMMPROP& properties) final;
    // The host sizes a port's queues itself.
    PortResult SetQueueSize(DWORD inQueue, DWORD outQueue) final;
    void AbortAll() final;
    void Close() final;

protected:
    SerialPortBase();

    COMMTIMEOUTS Timeouts();
    DWORD WaitMask();
    // Changes with every AbortAll: a mask wait that was woken tells an abort from a new mask.
    unsigned AbortGeneration() const { return abortGeneration_.load(); }
    // A waiter registered after Close would never be woken: such calls fail instead.
    bool Closed() const { return closed_.load(); }
    // Ends the reads and writes that PURGE_RXABORT and PURGE_TXABORT in `flags` name.
    void AbortPurgedWaits(DWORD flags);

    AbortableWaits waits_;

private:
    std::mutex settingsLock_; // guards timeouts_ and waitMask_
    COMMTIMEOUTS timeouts_;
    DWORD waitMask_ = 0;
    std::atomic<unsigned> abortGeneration_{0};
    std::atomic<bool> closed_{false};
};

} // namespace platform::ports
