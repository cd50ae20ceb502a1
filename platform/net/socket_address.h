// An endpoint resolved to the socket addresses the host has for it, in the resolver's
// order of preference.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/endpoint.h"

namespace platform::net {

// Why a socket could not be had: the errno value (0 when the name has no address) and the
// words for it.
struct SocketFailure {
    int error = 0;
    std::string why;

    void Set(int value);
};

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_UNSPEC;

    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    bool IsMulticast() const;
};

enum class AddressUse { Connect, Listen };

// `type` is SOCK_STREAM or SOCK_DGRAM. Empty with `failure` set (the resolver's words) when
// the host has no address. A name is looked up by the host's resolver, which bounds its own
// time; numeric addresses are taken as they are.
std::vector<SocketAddress> ResolveEndpoint(const Endpoint& endpoint, int type, AddressUse use,
                                           SocketFailure& failure);

// The same, giving up after `limit` when a name's lookup takes longer (the lookup itself
// ends in the background, at the resolver's own time-out); ETIMEDOUT then. A readable
// `abortFd` (when not -1) gives up within a few milliseconds, with ECANCELED.
std::vector<SocketAddress> ResolveEndpointWithin(const Endpoint& endpoint, int type, AddressUse use,
                                                 std::chrono::milliseconds limit,
                                                 SocketFailure& failure, int abortFd = -1);

// Whether `fd` (an eventfd or a pipe another thread signals) is readable now; false for -1.
bool Readable(int fd);

// The system's words for an errno value, safe from any thread.
std::string ErrorText(int error);

} // namespace platform::net
