#include "ports/netsource/net_source_port.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>

#include "ports/netsource/source_spec.h"
#include "ports/netsource/tcp_source.h"
#include "ports/netsource/udp_source.h"
#include "ports/serial/port_defaults.h"

namespace platform::ports {
namespace {

// GetCommModemStatus bits: a connection that is up shows as a line with its carrier.
constexpr DWORD ModemCtsOn = 0x0010;
constexpr DWORD ModemDsrOn = 0x0020;
constexpr DWORD ModemRlsdOn = 0x0080;

// Why a source could not be had, as the platform's error codes say it.
DWORD OpenError(const net::SocketFailure& failure) {
    switch (failure.error) {
    case ETIMEDOUT:
        return ERROR_TIMEOUT;
    case EADDRINUSE:
        return ERROR_DEVICE_IN_USE;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ECONNREFUSED:
    case ENETUNREACH:
    case EHOSTUNREACH:
        return ERROR_DEV_NOT_EXIST;
    default:
        return ERROR_BAD_NETPATH;
    }
}

std::unique_ptr<NetSource> MakeSource(const SourceSpec& spec, std::chrono::milliseconds limit,
                                      net::SocketFailure& failure) {
    if (spec.kind == SourceKind::Tcp) {
        return TcpSource::Connect(spec.endpoint, DescribeSource(spec), limit, failure);
    }
    return UdpSource::Listen(spec.endpoint, failure);
}

} // namespace

std::unique_ptr<SerialPort> NetSourcePort::Open(const std::string& hostPath, DWORD& error) {
    return Open(hostPath, TcpSource::DefaultConnectLimit, error);
}

std::unique_ptr<SerialPort> NetSourcePort::Open(const std::string& hostPath,
                                                std::chrono::milliseconds connectLimit,
                                                DWORD& error) {
    std::string why;
    std::optional<SourceSpec> spec = ParseSourceSpec(hostPath, why);
    if (!spec) {
        fprintf(stderr, "forkline: the network source %s %s\n", hostPath.c_str(), why.c_str());
        error = ERROR_BAD_NETPATH;
        return nullptr;
    }
    net::SocketFailure failure;
    std::unique_ptr<NetSource> source = MakeSource(*spec, connectLimit, failure);
    if (!source) {
        fprintf(stderr, "forkline: %s: cannot %s: %s\n", DescribeSource(*spec).c_str(),
                spec->kind == SourceKind::Tcp ? "connect" : "listen", failure.why.c_str());
        error = OpenError(failure);
        return nullptr;
    }
    return std::make_unique<NetSourcePort>(std::move(source));
}

NetSourcePort::NetSourcePort(std::unique_ptr<NetSource> source)
    : source_(std::move(source)), dcb_(DefaultDcb()) {}

Readiness NetSourcePort::WaitFor(short events, const Waiter& waiter,
                                 std::optional<PortClock::time_point> until) {
    return PollBesideWaiter(source_->Fd(), static_cast<short>(events | POLLRDHUP), waiter, until);
}

std::optional<size_t> NetSourcePort::TakeAvailable(std::span<BYTE> buffer) {
    return source_->Take(buffer);
}

Readiness NetSourcePort::WaitForBytes(const Waiter& waiter,
                                      std::optional<PortClock::time_point> until) {
    return WaitFor(POLLIN, waiter, until);
}

PortResult NetSourcePort::Write(std::span<const BYTE> bytes) {
    const std::optional<PortClock::time_point> deadline =
        WriteDeadline(static_cast<DWORD>(bytes.size()));
    Waiter waiter(waits_, WaitKind::Write);
    if (std::optional<PortResult> refused = WriteRefusal(waiter)) {
        return *refused;
    }
    size_t sent = 0;
    while (sent < bytes.size()) {
        std::optional<size_t> taken = source_->Send(bytes.subspan(sent));
        if (!taken) {
            return sent > 0 ? PortResult::Done(static_cast<DWORD>(sent))
                            : PortResult::Failed(ERROR_DEV_NOT_EXIST);
        }
        if (*taken > 0) {
            sent += *taken;
            continue;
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
        case Readiness::Gone:
            break;
        }
    }
    return PortResult::Done(static_cast<DWORD>(sent));
}

PortResult NetSourcePort::GetState(DCB& dcb) {
    std::lock_guard guard(lock_);
    dcb = dcb_;
    return PortResult::Done(0);
}

PortResult NetSourcePort::SetState(const DCB& dcb) {
    if (!IsOfferedLine(dcb)) {
        return PortResult::Failed(ERROR_INVALID_PARAMETER);
    }
    std::lock_guard guard(lock_);
    dcb_ = dcb;
    dcb_.DCBlength = sizeof(DCB);
    return PortResult::Done(0);
}

std::optional<size_t> NetSourcePort::BytesAvailable() {
    return source_->Waiting();
}

Readiness NetSourcePort::WaitForMaskEvent(const Waiter& waiter, DWORD mask) {
    const bool wantsBytes = (mask & EV_RXCHAR) != 0;
    pollfd entries[2] = {{source_->Fd(), static_cast<short>(wantsBytes ? POLLIN : 0), 0},
                         {waiter.Fd(), POLLIN, 0}};
    // The end of a connection wakes the wait whatever the mask: it fails the wait.
    entries[0].events |= source_->Connected() ? POLLRDHUP : 0;
    int ready = poll(entries, 2, -1);
    if (ready < 0) {
        return errno == EINTR ? Readiness::TimedOut : Readiness::Failed;
    }
    if ((entries[1].revents & POLLIN) != 0) {
        return Readiness::Aborted;
    }
    if (!wantsBytes && (entries[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        return Readiness::Gone;
    }
    return Readiness::Ready;
}

PortResult NetSourcePort::Purge(DWORD flags) {
    AbortPurgedWaits(flags);
    if ((flags & PURGE_RXCLEAR) != 0) {
        source_->Discard();
    }
    return PortResult::Done(0);
}

PortResult NetSourcePort::GetStatus(SERIAL_DEV_STATUS& status) {
    status = {};
    status.ComStat.cbInQue = static_cast<DWORD>(source_->Waiting().value_or(0));
    return PortResult::Done(sizeof status);
}

PortResult NetSourcePort::GetModemStatus(DWORD& modemStatus) {
    modemStatus = source_->Connected() ? ModemCtsOn | ModemDsrOn | ModemRlsdOn : 0;
    return PortResult::Done(sizeof modemStatus);
}

PortResult NetSourcePort::ControlLine(DWORD) {
    return PortResult::Done(0);
}

} // namespace platform::ports
