#include "ports/hostserial/host_serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "hostio/write_all.h"
#include "ports/hostserial/device_trouble.h"
#include "ports/hostserial/termios_line.h"
#include "ports/serial/port_defaults.h"

namespace platform::ports {
namespace {

// What the port holds for the program between its reads: 10 s at 256000 bit/s, so the
// relay's 100 ms pause takes a small share of it at any listed rate. A pty or a USB adapter
// may deliver far faster than its line rate: a program that drains the queue faster than
// such a device fills it pauses 100 ms whenever it has caught up, and the queue is what
// keeps the device going meanwhile, and through its own short stalls. Once emptied, the
// queue is written from its front again, so a slow line touches only its first pages.
constexpr size_t ReceiveQueueSize = 256 * 1024;

// GetCommModemStatus bits.
constexpr DWORD ModemCtsOn = 0x0010;
constexpr DWORD ModemDsrOn = 0x0020;
constexpr DWORD ModemRingOn = 0x0040;
constexpr DWORD ModemRlsdOn = 0x0080;

DWORD OpenError(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EBUSY:
        return ERROR_DEVICE_IN_USE;
    case ENXIO:
    case ENODEV:
        return ERROR_DEV_NOT_EXIST;
    default:
        return ERROR_GEN_FAILURE;
    }
}

DWORD TransferError(int error) {
    return error == EIO || error == ENXIO || error == ENODEV ? ERROR_DEV_NOT_EXIST
                                                             : ERROR_GEN_FAILURE;
}

} // namespace

std::unique_ptr<SerialPort> HostSerialPort::Open(const std::string& hostPath, DWORD& error) {
    int fd = open(hostPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int cause = errno;
        ReportOpenFailure(hostPath, DeviceTroubleReason(cause, hostPath));
        error = OpenError(cause);
        return nullptr;
    }
    if (!isatty(fd)) {
        close(fd);
        ReportOpenFailure(hostPath, DeviceTroubleReason(ENOTTY, hostPath));
        error = ERROR_NOT_SUPPORTED;
        return nullptr;
    }
    // Serial programs take the device's advisory lock, so one of them is refused where root
    // would get past TIOCEXCL; the lock goes with the descriptor.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        ReportOpenFailure(hostPath, DeviceLockedReason());
        error = ERROR_DEVICE_IN_USE;
        return nullptr;
    }
    // Other host programs keep off the device while the emulated one owns it; a device
    // that does not support it is still usable.
    ioctl(fd, TIOCEXCL);
    DCB dcb = DefaultDcb();
    error = MakeLineRaw(fd);
    if (error == ERROR_SUCCESS) {
        error = ReadLineSettings(fd, dcb);
    }
    if (error != ERROR_SUCCESS) {
        ioctl(fd, TIOCNXCL);
        close(fd);
        ReportOpenFailure(hostPath,
                          "its line cannot be set up (error " + std::to_string(error) + ")");
        return nullptr;
    }
    std::unique_ptr<HostSerialPort> port(new HostSerialPort(fd, dcb, hostPath));
    if (!port->receiver_->Running()) {
        ReportOpenFailure(hostPath, "no thread can be made to receive from it");
        error = ERROR_NO_SYSTEM_RESOURCES;
        return nullptr;
    }
    return port;
}

HostSerialPort::HostSerialPort(int fd, const DCB& dcb, std::string hostPath)
    : fd_(fd), hostPath_(std::move(hostPath)), dcb_(dcb), lineErrors_(fd),
      receiver_(std::make_unique<TtyReceiver>(fd, ReceiveQueueSize,
                                              [this](int error) { ReportFailure(error); })) {}

void HostSerialPort::ReportFailure(int error) {
    if (!failureReported_.exchange(true)) {
        ReportDeviceFailure(hostPath_, error);
    }
}

HostSerialPort::~HostSerialPort() {
    // The receiving thread goes before the descriptor it reads.
    receiver_.reset();
    ioctl(fd_, TIOCNXCL);
    close(fd_);
}

Readiness HostSerialPort::WaitToRead(int fd, const Waiter& waiter,
                                     std::optional<PortClock::time_point> until) {
    return PollBesideWaiter(fd, POLLIN, waiter, until);
}

std::optional<size_t> HostSerialPort::TakeAvailable(std::span<BYTE> buffer) {
    return receiver_->Take(buffer);
}

std::optional<size_t> HostSerialPort::BytesAvailable() {
    return receiver_->Available();
}

Readiness HostSerialPort::WaitForBytes(const Waiter& waiter,
                                       std::optional<PortClock::time_point> until) {
    return WaitToRead(receiver_->ReadyFd(), waiter, until);
}

Readiness HostSerialPort::WaitForMaskEvent(const Waiter& waiter, DWORD mask) {
    if ((mask & EV_RXCHAR) != 0) {
        return WaitToRead(receiver_->ReadyFd(), waiter, std::nullopt);
    }
    // Nothing but the device's end is an event then.
    Readiness readiness = WaitToRead(receiver_->GoneFd(), waiter, std::nullopt);
    return readiness == Readiness::Ready ? Readiness::Gone : readiness;
}

PortResult HostSerialPort::Write(std::span<const BYTE> bytes) {
    const std::optional<PortClock::time_point> deadline =
        WriteDeadline(static_cast<DWORD>(bytes.size()));
    Waiter waiter(waits_, WaitKind::Write);
    if (std::optional<PortResult> refused = WriteRefusal(waiter)) {
        return *refused;
    }
    using End = hostio::WriteAllResult::End;
    const hostio::WriteAllResult result = hostio::WriteAll(fd_, bytes, waiter.Fd(), deadline);
    switch (result.end) {
    case End::Done:
    case End::TimedOut:
        // The platform reports a write that ran out of time as the bytes it sent.
        return PortResult::Done(static_cast<DWORD>(result.written));
    case End::Aborted:
        return PortResult::Failed(ERROR_OPERATION_ABORTED);
    case End::HungUp:
        return PortResult::Failed(ERROR_DEV_NOT_EXIST);
    case End::Failed:
        break;
    }
    return PortResult::Failed(TransferError(result.error));
}

PortResult HostSerialPort::GetState(DCB& dcb) {
    std::lock_guard guard(lock_);
    dcb = dcb_;
    return PortResult::Done(0);
}

PortResult HostSerialPort::SetState(const DCB& dcb) {
    std::lock_guard guard(lock_);
    DWORD error = ApplyLineSettings(fd_, dcb);
    if (error != ERROR_SUCCESS) {
        // Leave the line as it was before the refused settings.
        ApplyLineSettings(fd_, dcb_);
        return PortResult::Failed(error);
    }
    dcb_ = dcb;
    dcb_.DCBlength = sizeof(DCB);
    return PortResult::Done(0);
}

PortResult HostSerialPort::Purge(DWORD flags) {
    AbortPurgedWaits(flags);
    if ((flags & PURGE_RXCLEAR) != 0 && !receiver_->Discard()) {
        return PortResult::Failed(TransferError(errno));
    }
    if ((flags & PURGE_TXCLEAR) != 0 && ioctl(fd_, TCFLSH, 1 /* TCOFLUSH */) != 0) {
        return PortResult::Failed(TransferError(errno));
    }
    return PortResult::Done(0);
}

PortResult HostSerialPort::GetStatus(SERIAL_DEV_STATUS& status) {
    status = {};
    status.Errors = lineErrors_.Take();
    // The port's queue and what the host tty holds beyond it while the queue is full.
    int inTty = 0;
    if (ioctl(fd_, FIONREAD, &inTty) != 0 || inTty < 0) {
        inTty = 0;
    }
    status.ComStat.cbInQue =
        static_cast<DWORD>(receiver_->Available().value_or(0) + static_cast<size_t>(inTty));
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0) {
        status.ComStat.cbOutQue = static_cast<DWORD>(queued);
    }
    return PortResult::Done(sizeof status);
}

PortResult HostSerialPort::GetModemStatus(DWORD& modemStatus) {
    modemStatus = 0;
    int lines = 0;
    // A pty has no modem lines; it reports none.
    if (ioctl(fd_, TIOCMGET, &lines) == 0) {
        modemStatus |= (lines & TIOCM_CTS) != 0 ? ModemCtsOn : 0;
        modemStatus |= (lines & TIOCM_DSR) != 0 ? ModemDsrOn : 0;
        modemStatus |= (lines & TIOCM_RI) != 0 ? ModemRingOn : 0;
        modemStatus |= (lines & TIOCM_CD) != 0 ? ModemRlsdOn : 0;
    }
    return PortResult::Done(sizeof modemStatus);
}

PortResult HostSerialPort::ControlLine(DWORD request) {
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    // Lines a device does not have (a pty has none) are quietly left alone.
    switch (request) {
    case IOCTL_SERIAL_SET_DTR:
        ioctl(fd_, TIOCMBIS, &dtr);
        break;
    case IOCTL_SERIAL_CLR_DTR:
        ioctl(fd_, TIOCMBIC, &dtr);
        break;
    case IOCTL_SERIAL_SET_RTS:
        ioctl(fd_, TIOCMBIS, &rts);
        break;
    case IOCTL_SERIAL_CLR_RTS:
        ioctl(fd_, TIOCMBIC, &rts);
        break;
    case IOCTL_SERIAL_SET_BREAK_ON:
        ioctl(fd_, TIOCSBRK);
        break;
    case IOCTL_SERIAL_SET_BREAK_OFF:
        ioctl(fd_, TIOCCBRK);
        break;
    default:
        break;
    }
    return PortResult::Done(0);
}

} // namespace platform::ports
