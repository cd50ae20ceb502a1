#include "publish/network/udp_port_sender.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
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

int MillisecondsUntil(UdpPortSender::Clock::time_point when) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(when - UdpPortSender::Clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30));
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
    : fd_(std::move(fd)), name_(std::move(name)), thread_([this] { Run(); }) {}

UdpPortSender::~UdpPortSender() {
    stop_.Signal();
    thread_.join();
    std::lock_guard guard(lock_);
    datagrams_.Flush([this](std::span<const uint8_t> datagram) { SendDatagram(datagram); });
}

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
    bool wake = false;
    {
        std::lock_guard guard(lock_);
        bool wasHolding = datagrams_.Holding();
        datagrams_.Add(bytes,
                       [this](std::span<const uint8_t> datagram) { SendDatagram(datagram); });
        if (!datagrams_.Holding()) {
            lastHeldByte_.reset();
        } else {
            // The quiet time counts from the last byte: a slow line is not cut mid-sentence.
            lastHeldByte_ = Clock::now();
            wake = !wasHolding;
        }
    }
    if (wake) {
        wake_.Signal();
    }
    return bytes.size();
}

void UdpPortSender::Run() {
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard guard(lock_);
            if (lastHeldByte_ && Clock::now() >= *lastHeldByte_ + HoldLimit) {
                datagrams_.Flush(
                    [this](std::span<const uint8_t> datagram) { SendDatagram(datagram); });
                lastHeldByte_.reset();
            }
            if (lastHeldByte_) {
                timeout = MillisecondsUntil(*lastHeldByte_ + HoldLimit);
            }
        }
        pollfd entries[2] = {{stop_.Fd(), POLLIN, 0}, {wake_.Fd(), POLLIN, 0}};
        if (poll(entries, 2, timeout) < 0 && errno != EINTR) {
            return;
        }
        if ((entries[0].revents & POLLIN) != 0) {
            return;
        }
        if ((entries[1].revents & POLLIN) != 0) {
            wake_.Clear();
        }
    }
}

} // namespace platform::publish
