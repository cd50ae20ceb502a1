// A UDP socket that the stream arrives on as datagrams, from any sender: a receiver or
// another program that broadcasts NMEA, or a multicast group it joins. A datagram is read
// whole and handed over in as many reads as the caller needs, so none is cut short.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/endpoint.h"
#include "net/socket_address.h"
#include "net/unique_fd.h"
#include "ports/netsource/net_source.h"

namespace platform::ports {

class UdpSource final : public NetSource {
public:
    // Binds the address (joining it when it is a multicast group); null with `why` set when
    // it cannot be had (in use, not an address of this host).
    static std::unique_ptr<UdpSource> Listen(const net::Endpoint& endpoint,
                                             net::SocketFailure& failure);

    int Fd() const override { return fd_.Get(); }
    std::optional<size_t> Take(std::span<BYTE> buffer) override;
    std::optional<size_t> Waiting() override;
    void Discard() override;
    // Nobody to send to: what the caller writes is taken and dropped.
    std::optional<size_t> Send(std::span<const BYTE> bytes) override { return bytes.size(); }
    bool Connected() const override { return false; }
    // A listener never ends.
    std::string EndReason() const override { return {}; }

private:
    explicit UdpSource(net::UniqueFd fd);

    // Reads the next datagram into `datagram_`; false when none is waiting.
    bool ReceiveDatagram();
    // Makes sure some of a datagram is unread, if any is waiting; false when none is.
    bool FillIfEmpty();

    const net::UniqueFd fd_;
    std::mutex lock_; // guards the datagram and its unread part
    std::vector<BYTE> datagram_;
    size_t unreadFrom_ = 0;
    size_t unreadTo_ = 0;
};

} // namespace platform::ports
