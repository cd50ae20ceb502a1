#include "publish/network/udp_port_sender.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>

namespace platform::publish {
namespace {

void PrepareSocket(int fd, const net::SocketAddress& destination) {
    int on = 1;
    int oneHop = 1;
    // Each is a refinement: a destination that needs none of them works without.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (destination.family == AF_INET) {
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &oneHop, sizeof oneHop);
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &on, sizeof on);
    } else {
        setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &oneHop, sizeof oneHop);
        setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &on, sizeof on);
    }
}

} // namespace

std::unique_ptr<UdpPortSender> UdpPortSender::Open(const net::Endpoint& destination,
                                                   std::string name, net::SocketFailure& failure) {
    std::vector<net::SocketAddress> addresses =
        net::ResolveEndpoint(destination, SOCK_DGRAM, net::AddressUse::Connect, failure);
    for (const net::SocketAddress& address : addresses) {
        net::UniqueFd fd(socket(address.family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd.Valid()) {
            failure.Set(errno);
            continue;
        }
        PrepareSocket(fd.Get(), address);
        // Connected, so every datagram goes to the one destination and a wrong address
        // (no route) shows now rather than on every send.
        if (connect(fd.Get(), address.Get(), address.length) != 0) {
            failure.Set(errno);
            continue;
        }
        return std::unique_ptr<UdpPortSender>(new UdpPortSender(std::move(fd), std::move(name)));
    }
    return nullptr;
}

UdpPortSender::UdpPortSender(net::UniqueFd fd, std::string name)
    : fd_(std::move(fd)), name_(std::move(name)) {}

UdpPortSender::~UdpPortSender() = default;

void UdpPortSender::SendDatagram(std::span<const uint8_t> datagram) {
    for (;;) {
        if (send(fd_.Get(), datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
            return;
        }
        if (errno == EINTR) {
            continue;
        }
        // Nobody listening (an ICMP answer to an earlier datagram) or no room: the
        // datagram is lost, as on the network. Anything else is said once.
        if (errno != ECONNREFUSED && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS &&
            !failureReported_) {
            fprintf(stderr, "forkline: %s on UDP: cannot send: %s\n", name_.c_str(),
                    net::ErrorText(errno).c_str());
            failureReported_ = true;
        }
        return;
    }
}

size_t UdpPortSender::Deliver(std::span<const uint8_t> bytes) {
    std::lock_guard guard(lock_);
    framing_.Add(bytes, [this](std::span<const uint8_t> datagram) { SendDatagram(datagram); });
    return bytes.size();
}

void UdpPortSender::EndOfStream() {
    std::lock_guard guard(lock_);
    framing_.EndOfStream();
}

} // namespace platform::publish
