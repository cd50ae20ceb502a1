#include "ports/netsource/udp_source.h"

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/socket_address.h"

namespace platform::ports {
namespace {

// The largest payload a UDP datagram can carry.
constexpr size_t LargestDatagram = 65535;
// The kernel's queue of datagrams not yet read, fixed so that a flood cannot grow it.
constexpr int ReceiveQueueBytes = 256 * 1024;
// A purge drops at most this many datagrams: a sender that keeps sending cannot keep it
// going.
constexpr int PurgedDatagramsAtMost = 1024;
constexpr int EmptyDatagramsSkippedAtMost = 64;

bool JoinGroup(int fd, const net::SocketAddress& group) {
    if (group.family == AF_INET) {
        ip_mreqn request{};
        request.imr_multiaddr = reinterpret_cast<const sockaddr_in*>(group.Get())->sin_addr;
        return setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
    }
    ipv6_mreq request{};
    request.ipv6mr_multiaddr = reinterpret_cast<const sockaddr_in6*>(group.Get())->sin6_addr;
    return setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof request) == 0;
}

net::UniqueFd BindOne(const net::SocketAddress& address, net::SocketFailure& failure) {
    net::UniqueFd fd(socket(address.family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        failure.Set(errno);
        return fd;
    }
    int queue = ReceiveQueueBytes;
    setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &queue, sizeof queue);
    if (address.IsMulticast()) {
        // Members of a group share its port, as every listener on the network does.
        int on = 1;
        setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (bind(fd.Get(), address.Get(), address.length) != 0) {
        failure.Set(errno);
        fd.Reset();
        return fd;
    }
    if (address.IsMulticast() && !JoinGroup(fd.Get(), address)) {
        failure.Set(errno);
        failure.why = "cannot join the multicast group: " + failure.why;
        fd.Reset();
    }
    return fd;
}

} // namespace

std::unique_ptr<UdpSource> UdpSource::Listen(const net::Endpoint& endpoint,
                                             net::SocketFailure& failure) {
    std::vector<net::SocketAddress> addresses =
        net::ResolveEndpoint(endpoint, SOCK_DGRAM, net::AddressUse::Listen, failure);
    for (const net::SocketAddress& address : addresses) {
        net::UniqueFd fd = BindOne(address, failure);
        if (fd.Valid()) {
            return std::unique_ptr<UdpSource>(new UdpSource(std::move(fd)));
        }
    }
    return nullptr;
}

UdpSource::UdpSource(net::UniqueFd fd) : fd_(std::move(fd)), datagram_(LargestDatagram) {}

bool UdpSource::ReceiveDatagram() {
    for (;;) {
        ssize_t got = recv(fd_.Get(), datagram_.data(), datagram_.size(), MSG_DONTWAIT);
        if (got >= 0) {
            unreadFrom_ = 0;
            unreadTo_ = static_cast<size_t>(got);
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        // EAGAIN, or an error the network reported for an earlier datagram: a listener
        // goes on listening.
        return false;
    }
}

bool UdpSource::FillIfEmpty() {
    // Empty datagrams carry nothing; skipping a bounded number of them per call keeps a
    // flood of them from holding the caller.
    for (int i = 0; i < EmptyDatagramsSkippedAtMost && unreadFrom_ == unreadTo_; ++i) {
        if (!ReceiveDatagram()) {
            return false;
        }
    }
    return unreadFrom_ != unreadTo_;
}

std::optional<size_t> UdpSource::Take(std::span<BYTE> buffer) {
    std::lock_guard guard(lock_);
    size_t taken = 0;
    while (taken < buffer.size() && FillIfEmpty()) {
        size_t count = std::min(buffer.size() - taken, unreadTo_ - unreadFrom_);
        memcpy(buffer.data() + taken, datagram_.data() + unreadFrom_, count);
        unreadFrom_ += count;
        taken += count;
    }
    return taken;
}

std::optional<size_t> UdpSource::Waiting() {
    std::lock_guard guard(lock_);
    FillIfEmpty();
    // The unread part of this datagram and the size of the next one: the kernel tells no
    // more than that.
    int next = 0;
    if (ioctl(fd_.Get(), FIONREAD, &next) != 0 || next < 0) {
        next = 0;
    }
    return unreadTo_ - unreadFrom_ + static_cast<size_t>(next);
}

void UdpSource::Discard() {
    std::lock_guard guard(lock_);
    unreadFrom_ = unreadTo_ = 0;
    for (int i = 0; i < PurgedDatagramsAtMost && ReceiveDatagram(); ++i) {
    }
    unreadFrom_ = unreadTo_ = 0;
}

} // namespace platform::ports
