// One opener of a host serial device (a USB adapter, a UART, a pty): the platform's serial
// requests served through termios on a non-blocking descriptor, with a receive queue of the
// port's own that a thread fills from the device as bytes arrive. Every wait is a poll() on
// the device or the queue and on the call's abort eventfd, so closing or aborting always
// ends it.
//
// A built-in port is hardware that does not vanish: when the device goes away (unplugged,
// the other end of a pty closed) the port stays open, its reads find nothing and its writes
// go nowhere, and a thread of its own opens the same path again as soon as the device is
// back, with the line settings the program gave the port. Only once the input wait
// (FORKLINE_INPUT_WAIT) has passed do the reads fail, at once when it is 0.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "hostio/event_fd.h"
#include "kernel/input_wait.h"
#include "ports/hostserial/host_line.h"
#include "ports/serial/carried_bytes.h"
#include "ports/serial/driver_shell.h"
#include "ports/serial/input_presence.h"
#include "ports/serial/serial_port_base.h"

namespace platform::ports {

class HostSerialPort final : public SerialPortBase {
public:
    // Opens the tty and takes it exclusively (see HostLine); null with `error` set when it
    // cannot be had, which is one line on standard error. `address.portName` names the port
    // on the status board and in the lines about a lost device.
    static std::unique_ptr<SerialPort> Open(const PortAddress& address, kernel::InputWait wait,
                                            DWORD& error);
    // The same for a port without a name, waiting as FORKLINE_INPUT_WAIT says.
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
    HostSerialPort(std::shared_ptr<HostLine> line, const PortAddress& address,
                   kernel::InputWait wait);

    // The line the device is open on now; null while the device is lost.
    std::shared_ptr<HostLine> Line();
    // Gives up a line that is gone: what it received before is still read first, from the
    // port's own store. Called with lock_.
    void TakeDownLocked();
    // Bytes read while the device is lost, or nothing once its reads fail. Called with lock_.
    std::optional<size_t> LostReadLocked() const;

    // The watch (device_return.cpp): waits for `line` to go, then for the device to come
    // back. It holds the line it waits on itself: a reader may take it down first.
    void Watch(std::shared_ptr<HostLine> line);
    // The device again, quietly: a path that is not back yet is no news.
    std::shared_ptr<HostLine> Reopen();
    void ComeBack(std::shared_ptr<HostLine> line);
    void GiveUp();

    std::optional<size_t> TakeAvailable(std::span<BYTE> buffer) override;
    Readiness WaitForBytes(const Waiter& waiter,
                           std::optional<PortClock::time_point> until) override;
    std::optional<size_t> BytesAvailable() override;
    Readiness WaitForMaskEvent(const Waiter& waiter, DWORD mask) override;

    const std::string hostPath_;
    InputPresence presence_;
    hostio::EventFd closing_; // ends the watch
    // Readable exactly while the port is not waiting for its device: a line is open, or the
    // wait is over. A read or an event wait of a lost device sleeps on it.
    hostio::EventFd settled_;

    std::mutex lock_; // guards everything below
    std::shared_ptr<HostLine> line_;
    CarriedBytes carried_; // received before the device went, not yet read
    bool givenUp_ = false;
    DCB dcb_;

    std::thread watch_;
};

} // namespace platform::ports
