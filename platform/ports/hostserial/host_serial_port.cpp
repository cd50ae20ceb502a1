#include "ports/hostserial/host_serial_port.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "hostio/write_all.h"
#include "ports/hostserial/device_trouble.h"
#include "ports/hostserial/termios_line.h"

namespace platform::ports {
namespace {

// Bytes moved at a time out of a lost line's queue into the port's own store.
constexpr size_t CarryChunk = 4096;

// GetCommModemStatus bits.
constexpr DWORD ModemCtsOn = 0x0010;
constexpr DWORD ModemDsrOn = 0x0020;
constexpr DWORD ModemRingOn = 0x0040;
constexpr DWORD ModemRlsdOn = 0x0080;

DWORD TransferError(int error) {
    return error == EIO || error == ENXIO || error == ENODEV ? ERROR_DEV_NOT_EXIST
                                                             : ERROR_GEN_FAILURE;
}

} // namespace

std::unique_ptr<SerialPort> HostSerialPort::Open(const std::string& hostPath, DWORD& error) {
    return Open(PortAddress{hostPath, {}}, kernel::InputWaitSetting(), error);
}

std::unique_ptr<SerialPort> HostSerialPort::Open(const PortAddress& address, kernel::InputWait wait,
                                                 DWORD& error) {
    // Told at the loss only when it is not waited for: otherwise the watch says it.
    TtyReceiver::LineGone reportLoss;
    if (wait.FailsAtOnce()) {
        reportLoss = [path = address.hostPath](int cause) { ReportDeviceFailure(path, cause); };
    }
    LineRefusal refusal;
    std::shared_ptr<HostLine> line = HostLine::Open(address.hostPath, reportLoss, refusal);
    if (!line) {
        ReportOpenFailure(address.hostPath, refusal.reason);
        error = refusal.error;
        return nullptr;
    }
    std::unique_ptr<HostSerialPort> port(new HostSerialPort(std::move(line), address, wait));
    if (!wait.FailsAtOnce() && !port->watch_.joinable()) {
        ReportOpenFailure(address.hostPath, "no thread can be made to wait for it");
        error = ERROR_NO_SYSTEM_RESOURCES;
        return nullptr;
    }
    return port;
}

HostSerialPort::HostSerialPort(std::shared_ptr<HostLine> line, const PortAddress& address,
                               kernel::InputWait wait)
    : hostPath_(address.hostPath), presence_(address.portName, address.hostPath, wait),
      line_(std::move(line)), dcb_(line_->OpenedAs()) {
    presence_.Opened();
    settled_.Signal();
    if (wait.FailsAtOnce() || !closing_.Valid() || !settled_.Valid()) {
        return;
    }
    try {
        watch_ = std::thread([this, first = line_] { Watch(first); });
    } catch (const std::system_error&) {
        // No watch: Open refuses the port.
    }
}

HostSerialPort::~HostSerialPort() {
    if (watch_.joinable()) {
        closing_.Signal();
        watch_.join();
    }
}

std::shared_ptr<HostLine> HostSerialPort::Line() {
    std::lock_guard guard(lock_);
    return line_;
}

void HostSerialPort::TakeDownLocked() {
    if (!line_) {
        return;
    }
    BYTE chunk[CarryChunk];
    for (;;) {
        std::optional<size_t> taken = line_->Receiver().Take(chunk);
        if (!taken || *taken == 0) {
            break;
        }
        carried_.Append(std::span<const BYTE>(chunk, *taken));
    }
    line_.reset();
    settled_.Clear();
}

std::optional<size_t> HostSerialPort::LostReadLocked() const {
    if (givenUp_ || presence_.Wait().FailsAtOnce()) {
        return std::nullopt;
    }
    return 0;
}

// --- reading -----------------------------------------------------------------------------

std::optional<size_t> HostSerialPort::TakeAvailable(std::span<BYTE> buffer) {
    std::lock_guard guard(lock_);
    if (carried_.Count() > 0) {
        return carried_.Take(buffer);
    }
    if (!line_) {
        return LostReadLocked();
    }
    std::optional<size_t> taken = line_->Receiver().Take(buffer);
    if (taken || presence_.Wait().FailsAtOnce()) {
        return taken;
    }
    // Gone, and everything it received read: the watch will say so and wait for it.
    TakeDownLocked();
    return LostReadLocked();
}

std::optional<size_t> HostSerialPort::BytesAvailable() {
    std::lock_guard guard(lock_);
    if (carried_.Count() > 0) {
        return carried_.Count();
    }
    if (!line_) {
        return LostReadLocked();
    }
    std::optional<size_t> available = line_->Receiver().Available();
    if (available || presence_.Wait().FailsAtOnce()) {
        return available;
    }
    TakeDownLocked();
    return LostReadLocked();
}

Readiness HostSerialPort::WaitForBytes(const Waiter& waiter,
                                       std::optional<PortClock::time_point> until) {
    std::shared_ptr<HostLine> line;
    {
        std::lock_guard guard(lock_);
        if (carried_.Count() > 0) {
            return Readiness::Ready;
        }
        line = line_;
    }
    // A lost device's reads sleep until it is back or the wait is over.
    const int fd = line ? line->Receiver().ReadyFd() : settled_.Fd();
    return PollBesideWaiter(fd, POLLIN, waiter, until);
}

Readiness HostSerialPort::WaitForMaskEvent(const Waiter& waiter, DWORD mask) {
    const bool wantsBytes = (mask & EV_RXCHAR) != 0;
    std::shared_ptr<HostLine> line;
    {
        std::lock_guard guard(lock_);
        if (wantsBytes && carried_.Count() > 0) {
            return Readiness::Ready;
        }
        line = line_;
    }
    if (!line) {
        return PollBesideWaiter(settled_.Fd(), POLLIN, waiter, std::nullopt);
    }
    if (wantsBytes) {
        return PollBesideWaiter(line->Receiver().ReadyFd(), POLLIN, waiter, std::nullopt);
    }
    // Nothing but the device's end is an event then: it fails the wait when it is not
    // waited for, and otherwise begins the wait for the device.
    Readiness readiness = PollBesideWaiter(line->Receiver().GoneFd(), POLLIN, waiter, std::nullopt);
    if (readiness != Readiness::Ready) {
        return readiness;
    }
    if (presence_.Wait().FailsAtOnce()) {
        return Readiness::Gone;
    }
    std::lock_guard guard(lock_);
    if (line_ == line) {
        TakeDownLocked();
    }
    return Readiness::Ready;
}

// --- the rest of the requests -----------------------------------------------------------

PortResult HostSerialPort::Write(std::span<const BYTE> bytes) {
    const std::optional<PortClock::time_point> deadline =
        WriteDeadline(static_cast<DWORD>(bytes.size()));
    Waiter waiter(waits_, WaitKind::Write);
    if (std::optional<PortResult> refused = WriteRefusal(waiter)) {
        return *refused;
    }
    const bool waitsForDevice = !presence_.Wait().FailsAtOnce();
    std::shared_ptr<HostLine> line = Line();
    if (!line) {
        // Sent into a line with nothing at its end, as a UART sends with its cable out.
        return PortResult::Done(static_cast<DWORD>(bytes.size()));
    }
    using End = hostio::WriteAllResult::End;
    const hostio::WriteAllResult result =
        hostio::WriteAll(line->Fd(), bytes, waiter.Fd(), deadline);
    switch (result.end) {
    case End::Done:
    case End::TimedOut:
        // The platform reports a write that ran out of time as the bytes it sent.
        return PortResult::Done(static_cast<DWORD>(result.written));
    case End::Aborted:
        return PortResult::Failed(ERROR_OPERATION_ABORTED);
    case End::HungUp:
        return waitsForDevice ? PortResult::Done(static_cast<DWORD>(bytes.size()))
                              : PortResult::Failed(ERROR_DEV_NOT_EXIST);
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
    // A lost device takes the settings when it is back.
    if (line_) {
        DWORD error = ApplyLineSettings(line_->Fd(), dcb);
        if (error != ERROR_SUCCESS) {
            // Leave the line as it was before the refused settings.
            ApplyLineSettings(line_->Fd(), dcb_);
            return PortResult::Failed(error);
        }
    }
    dcb_ = dcb;
    dcb_.DCBlength = sizeof(DCB);
    return PortResult::Done(0);
}

PortResult HostSerialPort::Purge(DWORD flags) {
    AbortPurgedWaits(flags);
    std::shared_ptr<HostLine> line;
    {
        std::lock_guard guard(lock_);
        if ((flags & PURGE_RXCLEAR) != 0) {
            carried_.Clear();
        }
        line = line_;
    }
    if (!line) {
        return PortResult::Done(0);
    }
    if ((flags & PURGE_RXCLEAR) != 0 && !line->Receiver().Discard()) {
        return PortResult::Failed(TransferError(errno));
    }
    if ((flags & PURGE_TXCLEAR) != 0 && ioctl(line->Fd(), TCFLSH, 1 /* TCOFLUSH */) != 0) {
        return PortResult::Failed(TransferError(errno));
    }
    return PortResult::Done(0);
}

PortResult HostSerialPort::GetStatus(SERIAL_DEV_STATUS& status) {
    status = {};
    std::shared_ptr<HostLine> line;
    size_t carried = 0;
    {
        std::lock_guard guard(lock_);
        carried = carried_.Count();
        line = line_;
    }
    status.ComStat.cbInQue = static_cast<DWORD>(carried);
    if (!line) {
        return PortResult::Done(sizeof status);
    }
    status.Errors = line->Errors().Take();
    // The port's queue and what the host tty holds beyond it while the queue is full.
    int inTty = 0;
    if (ioctl(line->Fd(), FIONREAD, &inTty) != 0 || inTty < 0) {
        inTty = 0;
    }
    status.ComStat.cbInQue +=
        static_cast<DWORD>(line->Receiver().Available().value_or(0) + static_cast<size_t>(inTty));
    int queued = 0;
    if (ioctl(line->Fd(), TIOCOUTQ, &queued) == 0 && queued > 0) {
        status.ComStat.cbOutQue = static_cast<DWORD>(queued);
    }
    return PortResult::Done(sizeof status);
}

PortResult HostSerialPort::GetModemStatus(DWORD& modemStatus) {
    modemStatus = 0;
    std::shared_ptr<HostLine> line = Line();
    int lines = 0;
    // A pty has no modem lines, and a lost device none that are up.
    if (line && ioctl(line->Fd(), TIOCMGET, &lines) == 0) {
        modemStatus |= (lines & TIOCM_CTS) != 0 ? ModemCtsOn : 0;
        modemStatus |= (lines & TIOCM_DSR) != 0 ? ModemDsrOn : 0;
        modemStatus |= (lines & TIOCM_RI) != 0 ? ModemRingOn : 0;
        modemStatus |= (lines & TIOCM_CD) != 0 ? ModemRlsdOn : 0;
    }
    return PortResult::Done(sizeof modemStatus);
}

PortResult HostSerialPort::ControlLine(DWORD request) {
    std::shared_ptr<HostLine> line = Line();
    if (!line) {
        return PortResult::Done(0);
    }
    const int fd = line->Fd();
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    // Lines a device does not have (a pty has none) are quietly left alone.
    switch (request) {
    case IOCTL_SERIAL_SET_DTR:
        ioctl(fd, TIOCMBIS, &dtr);
        break;
    case IOCTL_SERIAL_CLR_DTR:
        ioctl(fd, TIOCMBIC, &dtr);
        break;
    case IOCTL_SERIAL_SET_RTS:
        ioctl(fd, TIOCMBIS, &rts);
        break;
    case IOCTL_SERIAL_CLR_RTS:
        ioctl(fd, TIOCMBIC, &rts);
        break;
    case IOCTL_SERIAL_SET_BREAK_ON:
        ioctl(fd, TIOCSBRK);
        break;
    case IOCTL_SERIAL_SET_BREAK_OFF:
        ioctl(fd, TIOCCBRK);
        break;
    default:
        break;
    }
    return PortResult::Done(0);
}

} // namespace platform::ports
