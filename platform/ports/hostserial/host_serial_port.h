// One opener of a host serial device (a USB adapter, a UART, a pty): the platform's serial
// requests served through termios on a non-blocking descriptor. Every wait is a poll() on
// the device and on the call's abort eventfd, so closing or aborting always ends it, and a
// device that goes away (unplugged, the other end of a pty closed) fails the call.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ports/serial/abortable_wait.h"
#include "ports/serial/comm_timeouts.h"
#include "ports/serial/serial_port.h"
#include "ports/serial/timed_read.h"

namespace platform::ports {

class HostSerialPort final : public SerialPort, private ReadSource {
public:
    // Opens the tty in raw mode and takes it exclusively; null with `error` set when the
    // path is missing (ERROR_FILE_NOT_FOUND), not ours (ERROR_ACCESS_DENIED), held by
    // another program (ERROR_DEVICE_IN_USE) or not a tty (ERROR_NOT_SUPPORTED).
    static std::unique_ptr<SerialPort> Open(const std::string& hostPath, DWORD& error);
    ~HostSerialPort() override;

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
    HostSerialPort(int fd, const DCB& dcb);

    // Waits until the device reports `events` (or hangs up), the time passes or the
    // waiter is aborted.
    Readiness WaitFor(short events, const Waiter& waiter,
                      std::optional<PortClock::time_point> until);
    std::optional<size_t> TakeAvailable(std::span<BYTE> buffer) override;
    Readiness WaitForBytes(const Waiter& waiter,
                           std::optional<PortClock::time_point> until) override;
    std::optional<DWORD> BytesWaiting();
    // A waiter registered after Close would never be woken: such calls fail instead.
    bool Closed() const { return closed_.load(); }

    const int fd_;
    std::mutex lock_; // guards dcb_, timeouts_ and waitMask_
    DCB dcb_;
    COMMTIMEOUTS timeouts_;
    DWORD waitMask_ = 0;
    std::atomic<unsigned> abortGeneration_{0};
    std::atomic<bool> closed_{false};
    AbortableWaits waits_;
};

} // namespace platform::ports
