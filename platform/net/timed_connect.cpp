/*
 * Makes a TCP connection under a single deadline that covers the name lookup and the addresses
 * tried. ConnectWithin takes the deadline first, resolves the endpoint, then has ConnectOne start
 * a non-blocking connect for one address after another; FinishConnect waits in poll for the
 * outcome, the deadline or the abort descriptor. Connect errors travel back as errno values, with
 * 0 for success, and become a SocketFailure at the end.
 */
#include "net/timed_connect.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "net/socket_address.h"

namespace platform::net {
namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
    // Rounded up so that 0.4 ms left waits 1 ms instead of giving up early. The clamp matters at
    // both ends: a negative timeout would make poll wait for ever, and a huge one would not fit an
    // int.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30));
}

// 0 when connected, else the errno value (ETIMEDOUT when the deadline passed, ECANCELED
// when `abortFd` turned readable).
int FinishConnect(int fd, Clock::time_point deadline, int abortFd) {
    for (;;) {
        pollfd entries[2] = {{fd, POLLOUT, 0}, {abortFd, POLLIN, 0}};
        int ready = poll(entries, abortFd >= 0 ? 2 : 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return errno;
        }
        if (ready == 0) {
            return ETIMEDOUT;
        }
        // Looked at before the socket, so an abort wins when both are ready.
        if (abortFd >= 0 && (entries[1].revents & POLLIN) != 0) {
            return ECANCELED;
        }
        // Poll also wakes when the connect failed; SO_ERROR tells the two apart and is 0 for a
        // connection.
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            return errno;
        }
        return error;
    }
}

int ConnectOne(const SocketAddress& address, Clock::time_point deadline, int abortFd,
               UniqueFd& socketFd) {
    UniqueFd fd(socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        return errno;
    }
    int error = 0;
    if (connect(fd.Get(), address.Get(), address.length) != 0) {
        // An interrupted connect goes on in the background like one in progress, so both are
        // waited for.
        error = errno == EINPROGRESS || errno == EINTR ? FinishConnect(fd.Get(), deadline, abortFd)
                                                       : errno;
    }
    if (error == 0) {
        socketFd = std::move(fd);
    }
    return error;
}

} // namespace

UniqueFd ConnectWithin(const Endpoint& endpoint, std::chrono::milliseconds limit,
                       SocketFailure& failure, int abortFd) {
    const Clock::time_point deadline = Clock::now() + limit;
    std::vector<SocketAddress> addresses =
        ResolveEndpointWithin(endpoint, SOCK_STREAM, AddressUse::Connect, limit, failure, abortFd);
    if (addresses.empty()) {
        return UniqueFd();
    }
    int error = 0;
    for (const SocketAddress& address : addresses) {
        // With a limit of 5 s, a lookup that took 2 s leaves 3 s for all the addresses together.
        if (Clock::now() >= deadline) {
            error = ETIMEDOUT;
            break;
        }
        UniqueFd fd;
        error = ConnectOne(address, deadline, abortFd, fd);
        if (fd.Valid()) {
            return fd;
        }
        if (error == ECANCELED) {
            break;
        }
    }
    if (error == ETIMEDOUT) {
        char text[64];
        snprintf(text, sizeof text, "no answer within %g s",
                 std::chrono::duration<double>(limit).count());
        failure.error = ETIMEDOUT;
        failure.why = text;
    } else if (error != 0) {
        failure.Set(error);
    }
    return UniqueFd();
}

} // namespace platform::net
