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

#include "net/endpoint.h"
#include "net/socket_address.h"
#include "net/unique_fd.h"
#include "hostio/event_fd.h"
#include "publish/sentence_datagrams.h"

namespace platform::publish {

class UdpPortSender {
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

    void Deliver(std::span<const uint8_t> bytes);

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
