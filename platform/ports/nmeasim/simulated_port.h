// One opener of the NMEA simulator: the serial requests answered as a real port would,
// with a receiver's stream paced at the DCB's rate. Writes are taken and dropped (the
// receiver has no commands). Nothing runs while nobody waits: a blocked read or event
// wait sleeps until the next byte is due.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "ports/nmeasim/paced_stream.h"
#include "ports/serial/abortable_wait.h"
#include "ports/serial/serial_port.h"
#include "ports/serial/timed_read.h"

namespace platform::ports {

class SimulatedPort final : public SerialPort, private ReadSource {
public:
    static std::unique_ptr<SerialPort> Open(const std::string& unusedHostPath, DWORD& error);
    SimulatedPort();

    PortResult Read(std::span<BYTE> buffer) override;
    PortResult Write(std::span<const BYTE> bytes) override;
    PortResult GetState(DCB& dcb) override;
    PortResult SetState(const DCB& dcb) override;
    PortResult GetTimeouts(COMMTIMEOUTS& timeouts) override;
    PortResult SetTimeouts(const COMMTIMEOUTS& timeouts) override;
    PortResult GetWaitMask(DWORD& mask) override;
    PortResult SetWaitMask(DWORD mask) override;
    PortResult WaitOnMask(DWORD& events) override;
    PortResult Purge(DWORD flags) override;
    PortResult GetStatus(SERIAL_DEV_STATUS& status) override;
    PortResult GetProperties(COMMPROP& properties) override;
    PortResult GetModemStatus(DWORD& modemStatus) override;
    PortResult SetQueueSize(DWORD inQueue, DWORD outQueue) override;
    PortResult ControlLine(DWORD request) override;
    void AbortAll() override;
    void Close() override;

private:
    std::optional<size_t> TakeAvailable(std::span<BYTE> buffer) override;
    Readiness WaitForBytes(const Waiter& waiter,
                           std::optional<PortClock::time_point> until) override;
    // Sleeps until the stream's next byte is due, `until` passes or the waiter is aborted.
    Readiness SleepUntilNextByte(const Waiter& waiter, std::optional<PortClock::time_point> until);
    static Readiness SleepUntilAborted(const Waiter& waiter);

    std::mutex lock_; // guards everything below
    DCB dcb_;
    COMMTIMEOUTS timeouts_;
    DWORD waitMask_ = 0;
    PacedStream stream_;
    std::atomic<unsigned> abortGeneration_{0};
    std::atomic<bool> closed_{false};
    AbortableWaits waits_;
};

} // namespace platform::ports
