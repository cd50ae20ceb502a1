/*
 * Wraps one TCP client connection as a source whose reads and sends return at once: a count, 0
 * when nothing can move now, or no value once the stream has ended. Receive and Send turn a close
 * or an error into one recorded end, and later calls answer from that state without using the
 * socket. lock_ covers the state and the socket calls. Nothing here closes the descriptor at the
 * end, so another thread can still be polling it.
 */
#include "ports/netsource/tcp_source.h"

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "net/socket_address.h"
#include "net/stream_tuning.h"
#include "net/timed_connect.h"

namespace platform::ports {
namespace {

// The kernel's queue for the stream is fixed, so a fast server cannot make it grow without
// bound while nobody reads; a server that is gone is found after about 10 + 3 x 5 s.
constexpr net::StreamTuning SourceStream{
    .direction = net::QueueDirection::Receive,
    .queueBytes = 256 * 1024,
    .keepAliveIdleSeconds = 10,
    .keepAliveIntervalSeconds = 5,
    .keepAliveProbes = 3,
    .unacknowledgedLimitMs = 30000,
};

} // namespace

std::unique_ptr<TcpSource> TcpSource::Connect(const net::Endpoint& endpoint, std::string name,
                                              std::chrono::milliseconds limit,
                                              net::SocketFailure& failure, int abortFd,
                                              bool reportEnd) {
    net::UniqueFd fd = net::ConnectWithin(endpoint, limit, failure, abortFd);
    if (!fd.Valid()) {
        return nullptr;
    }
    net::TuneStream(fd.Get(), SourceStream);
    return std::unique_ptr<TcpSource>(new TcpSource(std::move(fd), std::move(name), reportEnd));
}

TcpSource::TcpSource(net::UniqueFd fd, std::string name, bool reportEnd)
    : fd_(std::move(fd)), name_(std::move(name)), reportEnd_(reportEnd) {}

// Called with lock_ held. The first reason is kept, so a connection's end is printed at most once.
void TcpSource::End(const std::string& why) {
    if (!ended_) {
        ended_ = true;
        endReason_ = why;
        if (reportEnd_) {
            fprintf(stderr, "forkline: %s: %s\n", name_.c_str(), why.c_str());
        }
    }
}

std::string TcpSource::EndReason() const {
    std::lock_guard guard(lock_);
    return endReason_;
}

// Called with lock_ held, and with room for at least one byte: recv returns 0 for an empty buffer
// as well, which here counts as the server's close.
std::optional<size_t> TcpSource::Receive(void* buffer, size_t size, int flags) {
    if (ended_) {
        return std::nullopt;
    }
    for (;;) {
        ssize_t got = recv(fd_.Get(), buffer, size, flags | MSG_DONTWAIT);
        if (got > 0) {
            return static_cast<size_t>(got);
        }
        if (got == 0) {
            End("the server closed the connection");
            return std::nullopt;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        End("the connection failed: " + net::ErrorText(errno));
        return std::nullopt;
    }
}

std::optional<size_t> TcpSource::Take(std::span<BYTE> buffer) {
    std::lock_guard guard(lock_);
    return Receive(buffer.data(), buffer.size(), 0);
}

std::optional<size_t> TcpSource::Waiting() {
    std::lock_guard guard(lock_);
    int queued = 0;
    // Queued bytes are counted even if the server has already closed, so the end shows only after
    // they have been taken.
    if (!ended_ && ioctl(fd_.Get(), FIONREAD, &queued) == 0 && queued > 0) {
        return static_cast<size_t>(queued);
    }
    // Nothing queued: a peek tells a quiet connection from one the server has closed.
    BYTE probe = 0;
    // The peek leaves its byte in the queue. If data arrives between the two calls the answer is
    // 1, and the next call gives the full count.
    return Receive(&probe, 1, MSG_PEEK);
}

void TcpSource::Discard() {
    std::lock_guard guard(lock_);
    int queued = 0;
    if (ended_ || ioctl(fd_.Get(), FIONREAD, &queued) != 0) {
        return;
    }
    // Only what is there now: a server that keeps sending cannot keep the purge going.
    BYTE sink[4096];
    // With 10000 bytes queued, the reads ask for 4096, 4096 and 1808; what arrives meanwhile stays
    // for the next reader. The max keeps a negative count from turning into a huge size.
    for (size_t left = static_cast<size_t>(std::max(queued, 0)); left > 0;) {
        std::optional<size_t> got = Receive(sink, std::min(left, sizeof sink), 0);
        if (!got || *got == 0) {
            return;
        }
        left -= *got;
    }
}

std::optional<size_t> TcpSource::Send(std::span<const BYTE> bytes) {
    std::lock_guard guard(lock_);
    if (ended_) {
        return std::nullopt;
    }
    for (;;) {
        // Without MSG_NOSIGNAL, sending on a connection the server has closed would raise SIGPIPE,
        // which ends the process by default.
        ssize_t sent = send(fd_.Get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0) {
            return static_cast<size_t>(sent);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // The send queue is full; NetSourcePort::Write then waits for POLLOUT and calls again.
            return 0;
        }
        End("the connection failed: " + net::ErrorText(errno));
        return std::nullopt;
    }
}

bool TcpSource::Connected() const {
    std::lock_guard guard(lock_);
    // Turns false only when a read, peek or send has met the end, so a close that no call has
    // noticed yet still counts as connected.
    return !ended_;
}

} // namespace platform::ports
