/*
 * Opens a TCP or UDP source from its address and serves serial requests over it. Reads take the
 * port's own carried bytes first and then the source. When a source that is waited for ends, its
 * last bytes move into that store, the source is dropped and settled_ is cleared, so reads sleep
 * until the watch thread brings a new source or gives up. lock_ guards this state, while polls and
 * sends run outside it on a shared copy of the source.
 */
#include "ports/netsource/net_source_port.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "ports/netsource/net_source_address.h"
#include "ports/netsource/udp_source.h"
#include "ports/serial/port_defaults.h"

namespace platform::ports {
namespace {

// GetCommModemStatus bits: a connection that is up shows as a line with its carrier.
constexpr DWORD ModemCtsOn = 0x0010;
constexpr DWORD ModemDsrOn = 0x0020;
constexpr DWORD ModemRlsdOn = 0x0080;

// Bytes moved at a time out of an ended source into the port's own store.
constexpr size_t CarryChunk = 4096;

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

// The first connection gets no abort descriptor (-1), so the connect limit alone bounds how long
// an open can take.
std::unique_ptr<NetSource> MakeSource(const NetSourceAddress& address,
                                      const NetSourceOptions& options,
                                      net::SocketFailure& failure) {
    if (address.kind == SourceKind::Tcp) {
        // When the loss is waited for, the port says it, with its name.
        return TcpSource::Connect(address.endpoint, DescribeSource(address), options.connectLimit,
                                  failure, -1, options.wait.FailsAtOnce());
    }
    return UdpSource::Listen(address.endpoint, failure);
}

// A TCP server is connected to again as it was at first; a listener has nothing to lose.
SourceRedial RedialOf(const NetSourceAddress& address, std::chrono::milliseconds connectLimit) {
    if (address.kind != SourceKind::Tcp) {
        return {};
    }
    // The endpoint and name are copied because the closure outlives the address and runs later, on
    // the watch thread. It passes false for reportEnd: a redial happens only where a loss is
    // waited for, and there the port reports it.
    return [endpoint = address.endpoint, name = DescribeSource(address),
            connectLimit](int abortFd, std::string& why) -> std::unique_ptr<NetSource> {
        net::SocketFailure failure;
        std::unique_ptr<TcpSource> source =
            TcpSource::Connect(endpoint, name, connectLimit, failure, abortFd, false);
        if (!source) {
            why = failure.why;
        }
        return source;
    };
}

} // namespace

std::unique_ptr<SerialPort> NetSourcePort::Open(const std::string& hostPath, DWORD& error) {
    return Open(hostPath, TcpSource::DefaultConnectLimit, error);
}

std::unique_ptr<SerialPort> NetSourcePort::Open(const std::string& hostPath,
                                                std::chrono::milliseconds connectLimit,
                                                DWORD& error) {
    return Open(hostPath, NetSourceOptions{{}, kernel::InputWaitSetting(), connectLimit}, error);
}

std::unique_ptr<SerialPort> NetSourcePort::Open(const std::string& hostPath,
                                                const NetSourceOptions& options, DWORD& error) {
    std::string why;
    std::optional<NetSourceAddress> address = ParseNetSource(hostPath, why);
    if (!address) {
        fprintf(stderr, "forkline: the network source %s %s\n", hostPath.c_str(), why.c_str());
        error = ERROR_BAD_NETPATH;
        return nullptr;
    }
    net::SocketFailure failure;
    std::unique_ptr<NetSource> source = MakeSource(*address, options, failure);
    if (!source) {
        fprintf(stderr, "forkline: %s: cannot %s: %s\n", DescribeSource(*address).c_str(),
                address->kind == SourceKind::Tcp ? "connect" : "listen", failure.why.c_str());
        error = OpenError(failure);
        return nullptr;
    }
    return Serve(std::move(source), DescribeSource(*address),
                 RedialOf(*address, options.connectLimit), options, error);
}

std::unique_ptr<SerialPort> NetSourcePort::Serve(std::unique_ptr<NetSource> source,
                                                 std::string device, SourceRedial redial,
                                                 const NetSourceOptions& options, DWORD& error) {
    // The name is copied, not moved, because the failure message below still needs it.
    auto port =
        std::make_unique<NetSourcePort>(std::move(source), device, std::move(redial), options);
    if (!port->Usable()) {
        fprintf(stderr, "forkline: %s: no thread can be made to reconnect to it\n", device.c_str());
        error = ERROR_NO_SYSTEM_RESOURCES;
        return nullptr;
    }
    return port;
}

NetSourcePort::NetSourcePort(std::unique_ptr<NetSource> source, std::string device,
                             SourceRedial redial, const NetSourceOptions& options)
    : redial_(std::move(redial)), presence_(options.portName, std::move(device), options.wait),
      source_(std::move(source)), dcb_(DefaultDcb()) {
    // This and the signal below come before the thread starts. The watch may find the stream ended
    // at once, and its Lost and the clearing of settled_ have to follow them, or a lost source
    // would look present.
    presence_.Opened();
    settled_.Signal();
    // A listener has no end to wait out.
    if (!WaitsForSource() || !closing_.Valid() || !settled_.Valid()) {
        // For a source that is waited for, an invalid event descriptor leaves watch_ empty, which
        // makes Usable() false and Serve fail the open.
        return;
    }
    try {
        // The capture reads source_ on the constructing thread before the watch runs, so it needs
        // no lock_.
        watch_ = std::thread([this, first = source_] { Watch(first); });
    } catch (const std::system_error&) {
        // No watch: the port is not usable.
    }
}

// The join has to finish before the members go, as Watch uses them. Signalling closing_ ends its
// waits for the stream's end and for the next try, and the redial is handed the same descriptor,
// so a connect in progress is given up too.
NetSourcePort::~NetSourcePort() {
    if (watch_.joinable()) {
        closing_.Signal();
        watch_.join();
    }
}

// A thread that has returned after giving up stays joinable, so this tells whether the watch was
// made, not whether it still runs.
bool NetSourcePort::Usable() const {
    return !WaitsForSource() || watch_.joinable();
}

// False for a UDP listener, whose redial is empty, and when the input wait is zero. An ended
// source then stays in source_, nothing is carried over, and the end goes straight to the caller.
bool NetSourcePort::WaitsForSource() const {
    return redial_ && !presence_.Wait().FailsAtOnce();
}

// The copy keeps the source alive while the caller polls or sends without lock_, even if a reader
// or the watch drops source_ meanwhile.
std::shared_ptr<NetSource> NetSourcePort::Source() {
    std::lock_guard guard(lock_);
    return source_;
}

void NetSourcePort::TakeDownLocked() {
    // A reader, an event wait and the watch can all notice the same end; whoever comes second
    // finds nothing left to do.
    if (!source_) {
        return;
    }
    BYTE chunk[CarryChunk];
    // Whatever arrived before the end would be lost with the source. With 10000 bytes queued and
    // full chunks, the rounds take 4096, 4096 and 1808, and one more Take finds the end. That last
    // call also lets the source note its reason, which Watch asks for afterwards.
    for (;;) {
        std::optional<size_t> taken = source_->Take(chunk);
        if (!taken || *taken == 0) {
            break;
        }
        carried_.Append(std::span<const BYTE>(chunk, *taken));
    }
    source_.reset();
    // Left readable, this would make WaitForBytes return Ready at once, over and over, with
    // nothing to read.
    settled_.Clear();
}

std::optional<size_t> NetSourcePort::LostReadLocked() const {
    // Zero means nothing yet, so a reader can go on waiting; no value is the final failure.
    // Callers look at carried_ first, so carried bytes can still be read after the port has given
    // up.
    if (givenUp_ || !WaitsForSource()) {
        return std::nullopt;
    }
    return 0;
}

// --- reading -----------------------------------------------------------------------------

Readiness NetSourcePort::WaitFor(const NetSource& source, short events, const Waiter& waiter,
                                 std::optional<PortClock::time_point> until) {
    return PollBesideWaiter(source.Fd(), static_cast<short>(events | POLLRDHUP), waiter, until);
}

std::optional<size_t> NetSourcePort::TakeAvailable(std::span<BYTE> buffer) {
    std::lock_guard guard(lock_);
    // Carried bytes are older than anything a returned source holds, so they go out first and the
    // source is not touched until they are gone.
    if (carried_.Count() > 0) {
        return carried_.Take(buffer);
    }
    if (!source_) {
        return LostReadLocked();
    }
    std::optional<size_t> taken = source_->Take(buffer);
    // A count, even 0, means the stream is still up.
    if (taken || !WaitsForSource()) {
        return taken;
    }
    // Ended, and everything that came read: the watch will say so and connect again.
    TakeDownLocked();
    return LostReadLocked();
}

std::optional<size_t> NetSourcePort::BytesAvailable() {
    std::lock_guard guard(lock_);
    // Counts the carried bytes alone, because TakeAvailable hands those out without reaching the
    // source.
    if (carried_.Count() > 0) {
        return carried_.Count();
    }
    if (!source_) {
        return LostReadLocked();
    }
    std::optional<size_t> waiting = source_->Waiting();
    if (waiting || !WaitsForSource()) {
        return waiting;
    }
    TakeDownLocked();
    return LostReadLocked();
}

// Chooses what to sleep on under lock_ but polls without it, so other requests and the watch can
// go on. Ready does not promise bytes: it also comes when the source ends, returns or is given up,
// and TakeAvailable then tells which.
Readiness NetSourcePort::WaitForBytes(const Waiter& waiter,
                                      std::optional<PortClock::time_point> until) {
    std::shared_ptr<NetSource> source;
    {
        std::lock_guard guard(lock_);
        if (carried_.Count() > 0) {
            return Readiness::Ready;
        }
        source = source_;
    }
    if (!source) {
        // A lost source's reads sleep until it is back or the wait is over.
        return PollBesideWaiter(settled_.Fd(), POLLIN, waiter, until);
    }
    return WaitFor(*source, POLLIN, waiter, until);
}

Readiness NetSourcePort::WaitForMaskEvent(const Waiter& waiter, DWORD mask) {
    const bool wantsBytes = (mask & EV_RXCHAR) != 0;
    std::shared_ptr<NetSource> source;
    {
        std::lock_guard guard(lock_);
        if (wantsBytes && carried_.Count() > 0) {
            return Readiness::Ready;
        }
        source = source_;
    }
    if (!source) {
        // There is no time limit: this sleeps until the source is back, the port gives up or the
        // waiter is aborted.
        return PollBesideWaiter(settled_.Fd(), POLLIN, waiter, std::nullopt);
    }
    // The end of a connection wakes the wait whatever the mask: it fails the wait, or begins
    // the wait for the source.
    pollfd end = source->EndEvent();
    end.events = source->Connected() ? end.events : 0;
    pollfd entries[3] = {{source->Fd(), static_cast<short>(wantsBytes ? POLLIN : 0), 0},
                         end,
                         {waiter.Fd(), POLLIN, 0}};
    int ready = poll(entries, 3, -1);
    if (ready < 0) {
        // The poll has no time limit, so TimedOut here stands for a signal that interrupted it.
        return errno == EINTR ? Readiness::TimedOut : Readiness::Failed;
    }
    // Checked first, so an abort wins over bytes or an end that arrive at the same moment.
    if ((entries[2].revents & POLLIN) != 0) {
        return Readiness::Aborted;
    }
    const bool ended = entries[1].revents != 0 || (entries[0].revents & (POLLHUP | POLLERR)) != 0;
    // When bytes are wanted, an end goes back as Ready and is left for TakeAvailable or
    // BytesAvailable to find, after the bytes that came before it.
    if (!wantsBytes && ended) {
        if (!WaitsForSource()) {
            return Readiness::Gone;
        }
        std::lock_guard guard(lock_);
        // The source may already be down and a new one in its place, which must not be dropped for
        // the old one's end.
        if (source_ == source) {
            TakeDownLocked();
        }
    }
    return Readiness::Ready;
}

// --- the rest of the requests -----------------------------------------------------------

PortResult NetSourcePort::Write(std::span<const BYTE> bytes) {
    const std::optional<PortClock::time_point> deadline =
        WriteDeadline(static_cast<DWORD>(bytes.size()));
    Waiter waiter(waits_, WaitKind::Write);
    if (std::optional<PortResult> refused = WriteRefusal(waiter)) {
        return *refused;
    }
    // The whole write stays with this one source; if it is lost midway, the rest is not sent to
    // its successor.
    std::shared_ptr<NetSource> source = Source();
    // Sent into a line with nothing at its end, as a UART sends with its cable out.
    const PortResult nowhere = PortResult::Done(static_cast<DWORD>(bytes.size()));
    if (!source) {
        return nowhere;
    }
    size_t sent = 0;
    while (sent < bytes.size()) {
        std::optional<size_t> taken = source->Send(bytes.subspan(sent));
        if (!taken) {
            // If the source ends after 40 of 100 bytes, a port that waits for it reports all 100
            // as written. Otherwise the write reports 40, and one that sent nothing fails.
            if (WaitsForSource()) {
                return nowhere;
            }
            return sent > 0 ? PortResult::Done(static_cast<DWORD>(sent))
                            : PortResult::Failed(ERROR_DEV_NOT_EXIST);
        }
        if (*taken > 0) {
            sent += *taken;
            continue;
        }
        switch (WaitFor(*source, POLLOUT, waiter, deadline)) {
        case Readiness::Aborted:
            return PortResult::Failed(ERROR_OPERATION_ABORTED);
        case Readiness::Failed:
            return PortResult::Failed(ERROR_GEN_FAILURE);
        case Readiness::TimedOut:
            // The platform reports a write that ran out of time as the bytes it sent.
            return PortResult::Done(static_cast<DWORD>(sent));
        // Both go round to Send again, whose own result tells room from an ended stream.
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
    // The stored length is set here whatever the caller passed, so GetState hands back the
    // structure's real size.
    dcb_.DCBlength = sizeof(DCB);
    return PortResult::Done(0);
}

PortResult NetSourcePort::Purge(DWORD flags) {
    // Comes before the early return, because a purge need not ask for the input to be cleared.
    AbortPurgedWaits(flags);
    if ((flags & PURGE_RXCLEAR) == 0) {
        return PortResult::Done(0);
    }
    std::shared_ptr<NetSource> source;
    {
        std::lock_guard guard(lock_);
        // Bytes kept from a lost source are unread input too, so they go together with what the
        // current source holds.
        carried_.Clear();
        source = source_;
    }
    if (source) {
        source->Discard();
    }
    return PortResult::Done(0);
}

PortResult NetSourcePort::GetStatus(SERIAL_DEV_STATUS& status) {
    status = {};
    std::shared_ptr<NetSource> source;
    {
        std::lock_guard guard(lock_);
        status.ComStat.cbInQue = static_cast<DWORD>(carried_.Count());
        source = source_;
    }
    if (source) {
        // With 300 bytes carried from a lost connection and 200 waiting in the new one, the queue
        // shows 500. An ended source adds 0.
        status.ComStat.cbInQue += static_cast<DWORD>(source->Waiting().value_or(0));
    }
    return PortResult::Done(sizeof status);
}

PortResult NetSourcePort::GetModemStatus(DWORD& modemStatus) {
    std::shared_ptr<NetSource> source = Source();
    // The three lines rise and fall together: 0x10, 0x20 and 0x80 give 0xB0 while connected, and 0
    // while the source is lost.
    modemStatus = source && source->Connected() ? ModemCtsOn | ModemDsrOn | ModemRlsdOn : 0;
    return PortResult::Done(sizeof modemStatus);
}

// Any request succeeds without effect, as a network source has no control lines to drive.
PortResult NetSourcePort::ControlLine(DWORD) {
    return PortResult::Done(0);
}

} // namespace platform::ports
