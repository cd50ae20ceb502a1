// One published port sent as UDP datagrams to a destination, a host, a broadcast address
// or a multicast group, whatever receivers are there: the port's plain bytes, cut where
// its NMEA sentences end (see SentenceDatagrams). A datagram the host cannot send at once
// is dropped, as the network may drop any. The start of a sentence waits for its end at
// most a short quiet time; a thread of its own sends it then. Deliver never blocks.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "hostio/event_fd.h"
#include "net/endpoint.h"
#include "net/socket_address.h"
#include "net/unique_fd.h"
#include "publish/network/sentence_datagrams.h"
#include "publish/stream_sink.h"

namespace platform::publish {

class UdpPortSender final : public StreamSink {
public:
    using Clock = std::chrono::steady_clock;
    // A byte stream does not pause this long inside a sentence, even at 110 bit/s.
    static constexpr std::chrono::milliseconds HoldLimit{500};

    // Null with `failure` set when the destination has no address or no route. Multicast
    // goes one hop (the local network) and to this host's own receivers too.
    static std::unique_ptr<UdpPortSender> Open(const net::Endpoint& destination, std::string name,
                                               net::SocketFailure& failure);
    // Sends what is held and closes the socket.
    ~UdpPortSender();
    UdpPortSender(const UdpPortSender&) = delete;
    UdpPortSender& operator=(const UdpPortSender&) = delete;

    // Datagrams never wait: there is always room, and Deliver takes everything.
    size_t Room() override { return SentenceDatagrams::SafeDatagramBytes * 16; }
    size_t Deliver(std::span<const uint8_t> bytes) override;
    int RoomFd() const override { return -1; }

private:
    UdpPortSender(net::UniqueFd fd, std::string name);

    void Run();
    // Sends one datagram; called with lock_.
    void SendDatagram(std::span<const uint8_t> datagram);

    const net::UniqueFd fd_;
    const std::string name_;
    hostio::EventFd stop_;
    hostio::EventFd wake_;

    std::mutex lock_; // guards everything below
    SentenceDatagrams datagrams_;
    std::optional<Clock::time_point> lastHeldByte_; // while the start of a sentence is held
    bool failureReported_ = false;

    std::thread thread_;
};

} // namespace platform::publish
