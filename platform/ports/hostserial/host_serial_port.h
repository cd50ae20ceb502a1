// One opener of a host serial device (a USB adapter, a UART, a pty): the platform's serial
// requests served through termios on a non-blocking descriptor, with a receive queue of the
// port's own that a thread fills from the device as bytes arrive. Every wait is a poll() on
// the device or the queue and on the call's abort eventfd, so closing or aborting always
// ends it, and a device that goes away (unplugged, the other end of a pty closed) fails the
// call once what it sent before has been read.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ports/hostserial/line_errors.h"
#include "ports/hostserial/tty_receiver.h"
#include "ports/serial/serial_port_base.h"

namespace platform::ports {

class HostSerialPort final : public SerialPortBase {
public:
    // Opens the tty in raw mode and takes it exclusively (its advisory lock, as serial
    // programs take it, and TIOCEXCL); null with `error` set when the path is missing
    // (ERROR_FILE_NOT_FOUND), not ours (ERROR_ACCESS_DENIED), held by another program
    // (ERROR_DEVICE_IN_USE) or not a tty (ERROR_NOT_SUPPORTED). A failed open, and the
    // first failure of an open device, are one line each on standard error.
    static std::unique_ptr<SerialPort> Open(const std::string& hostPath, DWORD& error);
    ~HostSerialPort() override;

    PortResult Write(std::span<const BYTE> bytes) override;
    PortResult GetState(DCB& dcb) override;
    PortResult SetState(const DCB& dcb) override;
    PortResult Purge(DWORD flags) override;
    PortResult GetStatus(SERIAL_DEV_STATUS& status) override;
    PortResult GetModemStatus(DWORD& modemStatus) override;
    PortResult ControlLine(DWORD request) override;

private:
    HostSerialPort(int fd, const DCB& dcb, std::string hostPath);

    // Says once what made the device fail (an errno value; 0 for a hang-up).
    void ReportFailure(int error);

    // Waits until `fd` is readable, the time passes or the waiter is aborted.
    static Readiness WaitToRead(int fd, const Waiter& waiter,
                                std::optional<PortClock::time_point> until);
    std::optional<size_t> TakeAvailable(std::span<BYTE> buffer) override;
    Readiness WaitForBytes(const Waiter& waiter,
                           std::optional<PortClock::time_point> until) override;
    std::optional<size_t> BytesAvailable() override;
    Readiness WaitForMaskEvent(const Waiter& waiter, DWORD mask) override;

    const int fd_;
    const std::string hostPath_;
    std::atomic<bool> failureReported_{false};
    std::mutex lock_; // guards dcb_
    DCB dcb_;
    LineErrors lineErrors_;
    std::unique_ptr<TtyReceiver> receiver_;
};

} // namespace platform::ports
