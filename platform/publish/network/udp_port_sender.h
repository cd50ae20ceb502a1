// One published port sent as UDP datagrams to a destination, a host, a broadcast address
// or a multicast group, whatever receivers are there: the port's plain bytes, in datagrams
// of whole NMEA sentences (see SentenceFraming). A datagram the host cannot send at once
// is dropped, as the network may drop any. The start of a sentence waits for its end, and
// is dropped when the run ends first. Deliver never blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "net/endpoint.h"
#include "net/socket_address.h"
#include "net/unique_fd.h"
#include "publish/network/sentence_framing.h"
#include "publish/stream_sink.h"

namespace platform::publish {

class UdpPortSender final : public StreamSink {
public:
    // An Ethernet frame's 1500 bytes less IP and UDP headers and a tunnel's, with room left.
    static constexpr size_t SafeDatagramBytes = 1400;

    // Null with `failure` set when the destination has no address or no route. Multicast
    // goes one hop (the local network) and to this host's own receivers too.
    static std::unique_ptr<UdpPortSender> Open(const net::Endpoint& destination, std::string name,
                                               net::SocketFailure& failure);
    // Closes the socket; the start of a sentence that is held is dropped.
    ~UdpPortSender() override;
    UdpPortSender(const UdpPortSender&) = delete;
    UdpPortSender& operator=(const UdpPortSender&) = delete;

    // Datagrams never wait: there is always room, and Deliver takes everything.
    size_t Room() override { return SafeDatagramBytes * 16; }
    size_t Deliver(std::span<const uint8_t> bytes) override;
    int RoomFd() const override { return -1; }
    void EndOfStream() override;

private:
    UdpPortSender(net::UniqueFd fd, std::string name);

    // Sends one datagram; called with lock_.
    void SendDatagram(std::span<const uint8_t> datagram);

    const net::UniqueFd fd_;
    const std::string name_;

    std::mutex lock_; // guards everything below
    SentenceFraming framing_{SafeDatagramBytes, SentenceFraming::Packing::ManySentences};
    bool failureReported_ = false;
};

} // namespace platform::publish
