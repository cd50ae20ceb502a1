// One published port served on a TCP listener, for clients on other machines: NMEA over
// TCP, the port's plain bytes and nothing else. The listener is made when the program
// starts and kept until it ends, so clients stay connected through STOP and START and
// hear silence while no run is active.
//
// Deliver() puts the bytes once into the server's ring, where every client has its place,
// and wakes the senders: threads that each send to a few clients, every time all that has
// gathered for a client since its last send, in one call. A client further behind than the
// queue bound is disconnected (it fell behind), so the others lose nothing and wait for it
// no longer than a short grace (see Room()). What clients send is read and dropped; a
// client that is done sending (a half-close) goes on receiving. The number of clients is
// bounded: one more is accepted and closed at once. The server's own thread accepts, reads
// what clients send and lets go of the ones that went; Deliver never waits for a client.
//
// The server keeps its line on the status board: "tcp.COMn listen=ADDRESS:PORT clients=N".
#pragma once

#include <poll.h>

#include <chrono>
#include <condition_variable>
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
#include "publish/network/status_lines.h"
#include "publish/network/stream_ring.h"
#include "publish/stream_sink.h"

namespace platform::publish {

struct TcpServeLimits {
    size_t clients = 16;           // connected at once; one more is closed at once
    size_t queueBytes = 64 * 1024; // a client further behind than this is disconnected
    size_t clientsPerSender = 4;   // clients one sending thread serves
};

class TcpPortServer final : public StreamSink {
public:
    // Runs on the server's thread when the first client comes (true) or the last goes.
    using ClientsChanged = std::function<void(bool anyClient)>;

    // Binds and listens on `endpoint`; null with `failure` set when the address cannot be
    // had. `name` ("COM3") starts the server's lines on standard error and its key on the
    // status board, where `statusLines` keeps them.
    static std::unique_ptr<TcpPortServer> Listen(const net::Endpoint& endpoint, std::string name,
                                                 const TcpServeLimits& limits,
                                                 net::SocketFailure& failure,
                                                 StatusLines statusLines = {});
    // Disconnects every client, closes the listener and takes the status line away.
    ~TcpPortServer();
    TcpPortServer(const TcpPortServer&) = delete;
    TcpPortServer& operator=(const TcpPortServer&) = delete;

    // Called on the server's thread; an empty one stops the calls, returning once a call
    // under way has ended, so whoever set it may go.
    void SetClientsChanged(ClientsChanged clientsChanged);

    // The most that Deliver can take without losing a client: the stream is paced by the
    // slowest reader, as a serial line is, except that a client that has been more than
    // half its queue behind for SlowClientGrace (pacing.h) paces it no more; it is
    // disconnected when it falls a whole queue behind. With no clients, a whole queue; and nothing
    // while less than a sender's worthwhile share is free, so a slow client is not fed in
    // crumbs.
    size_t Room() override;
    // Takes all the bytes for every client; safe from any thread, never waits for a client.
    size_t Deliver(std::span<const uint8_t> bytes) override;
    // Turns writable (an edge) when room may have come after Room() found little.
    int RoomFd() const override { return roomPulse_.Fd(); }
    size_t ClientCount() const;
    // The port the listener is bound to (the one asked for, or the one the host chose for 0).
    uint16_t Port() const;

private:
    struct Client;
    struct Sender;
    enum class Drop { None, FellBehind, Failed, Gone };

    TcpPortServer(net::UniqueFd listener, std::string name, const TcpServeLimits& limits,
                  StatusLines statusLines);

    // The server's own thread (tcp_port_server.cpp).
    void Run();
    // One round of the loop: what poll() said about the listener and each client.
    void Serve(std::span<const pollfd> entries, const std::vector<Client*>& polled);
    // False when the host is out of descriptors or memory for one more connection.
    bool AcceptWaiting();
    void TakeClient(net::UniqueFd fd, const std::string& peer);
    // Reads and drops what the client sent, a bounded amount per round.
    void DiscardInput(Client& client);
    // Closes the clients that went and no sender holds, and tells whoever follows the count.
    void RemoveDropped();
    void Wake();
    void TellClientsChanged(bool anyClient);
    // The status line, with lock_.
    void ShowClients();

    // Sending (tcp_sending.cpp).
    // The sender a new client joins, started when needed; with lock_.
    Sender* SenderForNewClient();
    void RunSender(Sender& sender);
    // Sends to every client of `sender` that has bytes waiting and room in its socket;
    // fills `full` with the ones whose socket took less than they had.
    void SendRound(Sender& sender, std::vector<Client*>& full);
    // Waits for the stop, a wake or room for the `full` clients, and lets go of them.
    bool AwaitWork(Sender& sender, std::vector<Client*>& full);
    // With lock_: marks every client that `incoming` more bytes would put beyond its queue.
    void DropClientsBehindBy(size_t incoming);
    // With lock_: the oldest place that the ring must still hold.
    uint64_t OldestPlaceInUse() const;
    // With lock_, after a client's place moved.
    void NoteBacklog(Client& client);
    // Room may have come: an edge for whoever waits on RoomFd().
    void PulseRoom();

    const net::UniqueFd listener_;
    const std::string name_;
    const std::string statusKey_;
    const std::string listenText_;
    const TcpServeLimits limits_;
    const StatusLines statusLines_;
    hostio::EventFd stop_; // stays signalled: ends the server's thread and every sender
    hostio::EventFd wake_;
    hostio::EventFd roomPulse_;
    std::mutex callbackLock_; // held while clientsChanged_ runs
    ClientsChanged clientsChanged_;

    mutable std::mutex lock_; // guards the ring, every client and sender, and the lists
    std::condition_variable sendEnded_;
    StreamRing ring_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<std::unique_ptr<Sender>> senders_;
    bool fullReported_ = false;
    bool roomWanted_ = false; // Room() found little; the next progress pulses RoomFd()
    size_t shownClients_ = SIZE_MAX;
    std::thread thread_;
};

} // namespace platform::publish
