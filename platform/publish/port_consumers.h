// Everything a published port's stream goes to, as the one StreamSink its device session
// feeds: the program on the pty while one holds it, the port's TCP clients while any is
// connected, and its UDP destination and MQTT broker always. A port without network
// consumers behaves exactly as its pty sink does.
//
// The stream is paced by the slowest of the program on the pty and the TCP clients, as a
// serial line is by its reader; the UDP destination and the broker never wait. A program that
// has had no room for ProgramStallLimit (pacing.h) paces it no more and loses what it cannot
// take until it reads again; a TCP client that stays behind is let go by its server (see
// TcpPortServer::Room).
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "hostio/event_fd.h"
#include "publish/network/network_ports.h"
#include "publish/stream_sink.h"

namespace platform::publish {

class PortConsumers final : public StreamSink {
public:
    using Clock = std::chrono::steady_clock;

    // The network consumers outlive this object (they are the program's).
    explicit PortConsumers(PortNetwork network);
    // Stops following the TCP clients.
    ~PortConsumers() override;
    PortConsumers(const PortConsumers&) = delete;
    PortConsumers& operator=(const PortConsumers&) = delete;

    // The sink of the line a program holds, or null while none does (it is fed only then).
    // A sink that is set stays alive until it is replaced here.
    void SetProgramSink(StreamSink* sink);

    // A network consumer wants the stream now: a TCP client is connected, or the port has
    // a UDP destination or a broker. While it does, the bridge holds the device with no
    // program.
    bool NetworkWants() const;
    // Readable when NetworkWants() may have changed; cleared by ClearNetworkChanged().
    int NetworkChangedFd() const { return networkChanged_.Fd(); }
    void ClearNetworkChanged() { networkChanged_.Clear(); }

    size_t Room() override;
    size_t Deliver(std::span<const uint8_t> bytes) override;
    // The pty's descriptor for a port with no network consumers, the TCP server's for one
    // served on TCP (the program's room is then waited for in Room()), else -1 (a timer).
    int RoomFd() const override;
    void EndOfStream() override;

private:
    // Waits a short time for the program's line to take more; its room then. With lock_.
    size_t AwaitProgramRoom();
    size_t DeliverToNetwork(std::span<const uint8_t> bytes);

    const PortNetwork network_;
    hostio::EventFd networkChanged_;

    mutable std::mutex lock_; // guards everything below, and orders a delivery with the changes
    StreamSink* program_ = nullptr;
    // The program's room at the last Room(): a delivery gives it no more than that.
    size_t programRoom_ = 0;
    // The program set the pace at the last Room(): the others get what it takes.
    bool pacedByProgram_ = false;
    // Since when the program has had no room, while it has none.
    std::optional<Clock::time_point> programFullSince_;
    // An epoll of the program's room descriptor, for a port with network consumers.
    int programWatch_ = -1;
};

} // namespace platform::publish
