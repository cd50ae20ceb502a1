#include "ports/hostserial/host_serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "ports/hostserial/device_trouble.h"
#include "ports/hostserial/termios_line.h"
#include "ports/serial/comm_timeouts.h"
#include "ports/serial/port_defaults.h"

namespace platform::ports {
namespace {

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
    return std::unique_ptr<SerialPort>(new HostSerialPort(fd, dcb, hostPath));
}

HostSerialPort::HostSerialPort(int fd, const DCB& dcb, std::string hostPath)
    : fd_(fd), hostPath_(std::move(hostPath)), dcb_(dcb) {}

void HostSerialPort::ReportFailure(int error) {
    if (!failureReported_.exchange(true)) {
        ReportDeviceFailure(hostPath_, error);
    }
}

HostSerialPort::~HostSerialPort() {
    ioctl(fd_, TIOCNXCL);
    close(fd_);
}

Readiness HostSerialPort::WaitFor(short events, const Waiter& waiter,
                                  std::optional<PortClock::time_point> until) {
    pollfd entries[2] = {{fd_, events, 0}, {waiter.Fd(), POLLIN, 0}};
    for (;;) {
        int ready = poll(entries, 2, PollTimeout(until));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return Readiness::Failed;
        }
        if ((entries[1].revents & POLLIN) != 0) {
            return Readiness::Aborted;
        }
        if (ready == 0) {
            return Readiness::TimedOut;
        }
        return Readiness::Ready;
    }
}

std::optional<size_t> HostSerialPort::TakeAvailable(std::span<BYTE> buffer) {
    for (;;) {
        ssize_t taken = read(fd_, buffer.data(), buffer.size());
        if (taken > 0) {
            return static_cast<size_t>(taken);
        }
        if (taken < 0 && errno == EINTR) {
            continue;
        }
        if (taken < 0 && errno == EAGAIN) {
            return 0;
        }
        // 0 from a non-blocking raw tty, or EIO: the line was hung up.
        ReportFailure(taken < 0 ? errno : 0);
        return std::nullopt;
    }
}

std::optional<DWORD> HostSerialPort::BytesWaiting() {
    int waiting = 0;
    if (ioctl(fd_, FIONREAD, &waiting) != 0) {
        return std::nullopt;
    }
    return static_cast<DWORD>(std::max(waiting, 0));
}

Readiness HostSerialPort::WaitForBytes(const Waiter& waiter,
                                       std::optional<PortClock::time_point> until) {
    return WaitFor(POLLIN, waiter, until);
}

PortResult HostSerialPort::Write(std::span<const BYTE> bytes) {
    const std::optional<Milliseconds> total =
        PlanWrite(Timeouts(), static_cast<DWORD>(bytes.size()));
    Waiter waiter(waits_, WaitKind::Write);
    if (!waiter.Usable()) {
        return PortResult::Failed(ERROR_NO_SYSTEM_RESOURCES);
    }
    if (Closed()) {
        return PortResult::Failed(ERROR_INVALID_HANDLE);
    }
    std::optional<PortClock::time_point> deadline;
    if (total) {
        deadline = PortClock::now() + *total;
    }
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t written = write(fd_, bytes.data() + sent, bytes.size() - sent);
        if (written > 0) {
            sent += static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno != EAGAIN) {
            return PortResult::Failed(TransferError(errno));
        }
        switch (WaitFor(POLLOUT, waiter, deadline)) {
        case Readiness::Aborted:
            return PortResult::Failed(ERROR_OPERATION_ABORTED);
        case Readiness::Failed:
            return PortResult::Failed(ERROR_GEN_FAILURE);
        case Readiness::TimedOut:
            // The platform reports a write that ran out of time as the bytes it sent.
            return PortResult::Done(static_cast<DWORD>(sent));
        case Readiness::Ready:
            break;
        }
    }
    return PortResult::Done(static_cast<DWORD>(sent));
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

PortResult HostSerialPort::WaitOnMask(DWORD& events) {
    const unsigned generation = AbortGeneration();
    Waiter waiter(waits_, WaitKind::Mask);
    if (!waiter.Usable()) {
        return PortResult::Failed(ERROR_NO_SYSTEM_RESOURCES);
    }
    // An abort or a new mask that came before the waiter was registered did not wake it.
    if (Closed()) {
        return PortResult::Failed(ERROR_INVALID_HANDLE);
    }
    if (AbortGeneration() != generation) {
        return PortResult::Failed(ERROR_OPERATION_ABORTED);
    }
    const DWORD mask = WaitMask();
    const short wanted = (mask & EV_RXCHAR) != 0 ? POLLIN : 0;
    for (;;) {
        std::optional<DWORD> waiting = BytesWaiting();
        if (!waiting) {
            ReportFailure(errno);
            return PortResult::Failed(ERROR_DEV_NOT_EXIST);
        }
        if ((mask & EV_RXCHAR) != 0 && *waiting > 0) {
            events = EV_RXCHAR;
            return PortResult::Done(sizeof(DWORD));
        }
        pollfd entries[2] = {{fd_, wanted, 0}, {waiter.Fd(), POLLIN, 0}};
        int ready = poll(entries, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return PortResult::Failed(ERROR_GEN_FAILURE);
        }
        if ((entries[1].revents & POLLIN) != 0) {
            if (AbortGeneration() != generation) {
                return PortResult::Failed(ERROR_OPERATION_ABORTED);
            }
            // A new mask ends the wait with no events, as the platform does.
            events = 0;
            return PortResult::Done(sizeof(DWORD));
        }
        if ((entries[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
            (entries[0].revents & POLLIN) == 0) {
            ReportFailure(0);
            return PortResult::Failed(ERROR_DEV_NOT_EXIST);
        }
    }
}

PortResult HostSerialPort::Purge(DWORD flags) {
    AbortPurgedWaits(flags);
    if ((flags & PURGE_RXCLEAR) != 0 && ioctl(fd_, TCFLSH, 0 /* TCIFLUSH */) != 0) {
        return PortResult::Failed(TransferError(errno));
    }
    if ((flags & PURGE_TXCLEAR) != 0 && ioctl(fd_, TCFLSH, 1 /* TCOFLUSH */) != 0) {
        return PortResult::Failed(TransferError(errno));
    }
    return PortResult::Done(0);
}

PortResult HostSerialPort::GetStatus(SERIAL_DEV_STATUS& status) {
    status = {};
    status.ComStat.cbInQue = BytesWaiting().value_or(0);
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
