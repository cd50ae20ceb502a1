/*
 * Opens listening TCP sockets on numeric IPv4 or IPv6 addresses and takes connections from them
 * without blocking. Opening fills in a socket address, then creates, configures and binds the
 * socket; a failure leaves a message and no open descriptor. The caller owns each descriptor it
 * gets and has to close it.
 */
#include "display/vnc/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::display {

namespace {

constexpr int Backlog = 32;

// inet_pton takes numeric addresses only, so a host name gives false and no name lookup can hold
// up the caller. `length` is the size of the family's own structure, not of the whole storage.
bool FillAddress(const VncAddress& address, sockaddr_storage& storage, socklen_t& length) {
    storage = {};
    if (address.ipv6) {
        auto& ipv6 = reinterpret_cast<sockaddr_in6&>(storage);
        ipv6.sin6_family = AF_INET6;
        ipv6.sin6_port = htons(address.port);
        length = sizeof ipv6;
        return inet_pton(AF_INET6, address.host.c_str(), &ipv6.sin6_addr) == 1;
    }
    auto& ipv4 = reinterpret_cast<sockaddr_in&>(storage);
    ipv4.sin_family = AF_INET;
    ipv4.sin_port = htons(address.port);
    length = sizeof ipv4;
    return inet_pton(AF_INET, address.host.c_str(), &ipv4.sin_addr) == 1;
}

} // namespace

int OpenListener(const VncAddress& address, const std::string& what, std::string& error) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    const std::string failure = "cannot listen for " + what + " on " + DescribeVncAddress(address);
    if (!FillAddress(address, storage, length)) {
        error = failure + ": not an IP address";
        return -1;
    }
    const int listener =
        socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (listener < 0) {
        error = failure + ": " + std::strerror(errno);
        return -1;
    }
    const int one = 1;
    // A restart may listen again at once; an IPv6 address means that family only, as written.
    bool ready =
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
        (!address.ipv6 || setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) == 0) &&
        bind(listener, reinterpret_cast<sockaddr*>(&storage), length) == 0 &&
        listen(listener, Backlog) == 0;
    // The chain stops at its first failing call, so errno tells of that one; the message is made
    // before close can change it.
    if (!ready) {
        error = failure + ": " + std::strerror(errno);
        close(listener);
        return -1;
    }
    return listener;
}

int AcceptConnection(int listener, std::string& peer) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    const int connection = accept4(listener, reinterpret_cast<sockaddr*>(&storage), &length,
                                   SOCK_NONBLOCK | SOCK_CLOEXEC);
    // Failures give -1 just as an empty queue does, and `peer` then keeps its old value.
    if (connection < 0) {
        return -1;
    }
    // Stays "?" for a peer of neither family.
    char text[INET6_ADDRSTRLEN] = "?";
    if (storage.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6&>(storage).sin6_addr, text, sizeof text);
    } else if (storage.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in&>(storage).sin_addr, text, sizeof text);
    }
    peer = text;
    return connection;
}

} // namespace platform::display
