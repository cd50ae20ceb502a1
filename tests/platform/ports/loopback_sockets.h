// Addresses of this machine's loopback for the network source tests' own servers.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <arpa/inet.h>

#include <cstdint>

namespace testing_support {

inline sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The port a socket was bound to (bound to 0: the one the system chose).
inline uint16_t BoundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

} // namespace testing_support
