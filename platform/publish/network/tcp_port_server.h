// One published port served on a TCP listener, for clients on other machines: NMEA over
// TCP, the port's plain bytes and nothing else. The listener is made when the program
// starts and kept until it ends, so clients stay connected through STOP and START and
// hear silence while no run is active.
//
// Deliver() hands every client the bytes at once where its socket has room and keeps the
// rest in the client's bounded queue; a client whose queue would overflow is disconnected
// (it fell behind), so the others lose nothing and wait for it no longer than a short
// grace (see Room()). What clients send is read and dropped. The number of clients is bounded: one
// more is accepted and closed at once. One thread per server accepts, drains the queues and reads;
// Deliver never blocks.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "hostio/event_fd.h"
#include "net/endpoint.h"
#include "net/socket_address.h"
#include "net/unique_fd.h"
#include "publish/stream_sink.h"

namespace platform::publish {

struct TcpServeLimits {
    size_t clients = 16;           // connected at once; one more is closed at once
    size_t queueBytes = 64 * 1024; // a client further behind than this is disconnected
};

class TcpPortServer final : public StreamSink {
public:
    // Runs on the server's thread when the first client comes (true) or the last goes.
    using ClientsChanged = std::function<void(bool anyClient)>;

    // Binds and listens on `endpoint`; null with `failure` set when the address cannot be
    // had. `name` ("COM3") starts the server's lines on standard error.
    static std::unique_ptr<TcpPortServer> Listen(const net::Endpoint& endpoint, std::string name,
                                                 const TcpServeLimits& limits,
                                                 net::SocketFailure& failure);
    // Disconnects every client and closes the listener.
    ~TcpPortServer();
    TcpPortServer(const TcpPortServer&) = delete;
    TcpPortServer& operator=(const TcpPortServer&) = delete;

    // Called on the server's thread; an empty one stops the calls, returning once a call
    // under way has ended, so whoever set it may go.
    void SetClientsChanged(ClientsChanged clientsChanged);

    // A client whose queue has been more than half full for this long no longer paces the
    // stream; it is disconnected when its queue overflows.
    static constexpr std::chrono::milliseconds SlowClientGrace{250};

    // The most that Deliver can hand to every client without losing one: the stream is
    // paced by the slowest reader, as a serial line is, except that a client that stays
    // behind longer than SlowClientGrace paces it no more. A full queue with no clients.
    size_t Room() override;
    // Copies all the bytes to every client (taking them all); safe from any thread, never
    // waits for a client.
    size_t Deliver(std::span<const uint8_t> bytes) override;
    // Turns writable (an edge) whenever the server's thread has drained some queue.
    int RoomFd() const override { return roomPulse_.Fd(); }
    size_t ClientCount() const;
    // The port the listener is bound to (the one asked for, or the one the host chose for 0).
    uint16_t Port() const;

private:
    struct Client;
    enum class Drop { None, FellBehind, Failed, Gone };

    TcpPortServer(net::UniqueFd listener, std::string name, const TcpServeLimits& limits);

    void Run();
    // One round of the loop: what poll() said about the listener and each client.
    void Serve(std::span<const pollfd> entries, const std::vector<Client*>& polled);
    // False when the host is out of descriptors or memory for one more connection.
    bool AcceptWaiting();
    void TakeClient(net::UniqueFd fd, const std::string& peer);
    // Sends what the client's queue holds, as far as its socket takes it. Called with lock_.
    void Drain(Client& client);
    // Reads and drops what the client sent, a bounded amount per round.
    void DiscardInput(Client& client);
    // Closes the clients marked to go and tells whoever follows the count.
    void RemoveDropped();
    void Wake();
    // Room may have come: an edge for whoever waits on RoomFd().
    void PulseRoom();
    void TellClientsChanged(bool anyClient);

    const net::UniqueFd listener_;
    const std::string name_;
    const TcpServeLimits limits_;
    hostio::EventFd stop_;
    hostio::EventFd wake_;
    hostio::EventFd roomPulse_;
    std::mutex callbackLock_; // held while clientsChanged_ runs
    ClientsChanged clientsChanged_;

    mutable std::mutex lock_; // guards every client's queue and drop mark, and clients_
    std::vector<std::unique_ptr<Client>> clients_;
    bool fullReported_ = false;
    std::thread thread_;
};

} // namespace platform::publish
