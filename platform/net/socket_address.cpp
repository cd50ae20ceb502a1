/*
 * Turns a host and port into socket addresses, with or without a time limit, and puts system
 * errors into words. ResolveEndpoint makes the blocking lookup; ResolveEndpointWithin runs it on a
 * detached thread and waits for the result, the deadline or an abort signal. The two threads share
 * a Lookup whose result fields are guarded by its lock, and finished tells the caller that they
 * are complete.
 */
#include "net/socket_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform::net {

void SocketFailure::Set(int value) {
    error = value;
    why = ErrorText(value);
}

bool SocketAddress::IsMulticast() const {
    if (family == AF_INET) {
        const auto* address = reinterpret_cast<const sockaddr_in*>(&storage);
        // IN_MULTICAST wants host byte order, and sin_addr is kept in network order.
        return IN_MULTICAST(ntohl(address->sin_addr.s_addr));
    }
    if (family == AF_INET6) {
        const auto* address = reinterpret_cast<const sockaddr_in6*>(&storage);
        return IN6_IS_ADDR_MULTICAST(&address->sin6_addr);
    }
    return false;
}

std::vector<SocketAddress> ResolveEndpoint(const Endpoint& endpoint, int type, AddressUse use,
                                           SocketFailure& failure) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = type;
    // The port is already a number, so the resolver need not look it up as a service name.
    hints.ai_flags = AI_NUMERICSERV | (use == AddressUse::Listen ? AI_PASSIVE : 0);
    addrinfo* found = nullptr;
    std::string port = std::to_string(endpoint.port);
    int status = getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found);
    if (status != 0) {
        failure.error = 0;
        failure.why = status == EAI_SYSTEM ? ErrorText(errno) : gai_strerror(status);
        return {};
    }
    std::vector<SocketAddress> addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addrlen > sizeof(sockaddr_storage)) {
            continue;
        }
        SocketAddress address;
        // Copied out, because the resolver's list is freed below; an entry too big for the storage
        // was skipped above.
        memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        address.family = entry->ai_family;
        addresses.push_back(address);
    }
    freeaddrinfo(found);
    if (addresses.empty()) {
        failure.error = 0;
        failure.why = "no address of a usable kind";
    }
    return addresses;
}

bool Readable(int fd) {
    if (fd < 0) {
        return false;
    }
    // A zero timeout makes poll look without waiting, and nothing is read, so the signal stays
    // there for later checks.
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

std::vector<SocketAddress> ResolveEndpointWithin(const Endpoint& endpoint, int type, AddressUse use,
                                                 std::chrono::milliseconds limit,
                                                 SocketFailure& failure, int abortFd) {
    // What the lookup's thread and the caller share; the thread keeps it alive after a
    // caller that gave up has gone.
    struct Lookup {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        std::vector<SocketAddress> addresses;
        SocketFailure failure;
    };
    in6_addr numeric{};
    if (inet_pton(AF_INET, endpoint.host.c_str(), &numeric) == 1 ||
        inet_pton(AF_INET6, endpoint.host.c_str(), &numeric) == 1) {
        return ResolveEndpoint(endpoint, type, use, failure); // nothing to look up
    }
    auto lookup = std::make_shared<Lookup>();
    try {
        // Everything is captured by value, since the thread may outlive the caller's arguments.
        // The lookup runs before the lock is taken, so the caller can go on checking its deadline
        // meanwhile.
        std::thread([lookup, endpoint, type, use] {
            SocketFailure failure;
            std::vector<SocketAddress> addresses = ResolveEndpoint(endpoint, type, use, failure);
            std::lock_guard guard(lookup->lock);
            lookup->addresses = std::move(addresses);
            lookup->failure = std::move(failure);
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the lookup is made here, in the resolver's own time.
        return ResolveEndpoint(endpoint, type, use, failure);
    }
    // The abort is an eventfd, which a condition variable cannot wait on: it is looked at
    // between short waits.
    constexpr auto AbortLook = std::chrono::milliseconds(20);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock guard(lookup->lock);
    // A finished result wins over a deadline that has also passed, as finished is tested first.
    while (!lookup->finished) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            failure.error = ETIMEDOUT;
            failure.why = "the name " + endpoint.host + " was not resolved in time";
            return {};
        }
        if (Readable(abortFd)) {
            failure.Set(ECANCELED);
            return {};
        }
        // With 5 ms left the wait is 5 ms rather than 20; without an abort descriptor one wait may
        // cover all the time left. The lock is released during the wait, which lets the thread
        // store its result.
        const auto slice =
            abortFd >= 0 ? std::min<std::chrono::steady_clock::duration>(AbortLook, deadline - now)
                         : deadline - now;
        lookup->done.wait_for(guard, slice, [&] { return lookup->finished; });
    }
    failure = lookup->failure;
    // The thread writes nothing more once finished is set, so the addresses can be moved out of
    // the shared Lookup.
    return std::move(lookup->addresses);
}

std::string ErrorText(int error) {
    return std::generic_category().message(error);
}

} // namespace platform::net
