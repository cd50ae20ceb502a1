// What a TCP server keeps for each client and each sending thread; shared by the server's
// own thread (accepting, reading, letting go) and its senders. Every field is guarded by
// the server's lock, except where a comment says whose thread alone touches it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "hostio/event_fd.h"
#include "net/unique_fd.h"
#include "publish/network/tcp_port_server.h"

namespace platform::publish {

struct TcpPortServer::Sender {
    hostio::EventFd wake;
    // A wake is signalled and not yet taken: Deliver need not signal again.
    bool wakePending = false;
    size_t clients = 0;
    std::thread thread;
};

struct TcpPortServer::Client {
    using Clock = std::chrono::steady_clock;

    Client(net::UniqueFd socketFd, std::string peerText, Sender* sendingThread, uint64_t place)
        : fd(std::move(socketFd)), peer(std::move(peerText)), sender(sendingThread), sent(place) {}

    net::UniqueFd fd;
    const std::string peer;
    Sender* const sender;
    // The stream position up to which the client's socket has taken the stream.
    uint64_t sent;
    Drop drop = Drop::None;
    // Its sender has it in hand (sending to it, or waiting for room in its socket): it is
    // not closed meanwhile.
    bool held = false;
    // Its sender is sending from the ring at `sent`: the ring keeps those bytes.
    bool sending = false;
    // Its socket took less than it was given; its sender waits until it has room again.
    bool full = false;
    // Since when more than half its queue is waiting, while it is.
    std::optional<Clock::time_point> behindSince;
    // The server's thread alone: reading what it sends is paused until then, and it has
    // ended its sending side (a half-close), so there is nothing more to read.
    Clock::time_point inputPausedUntil{};
    bool inputEnded = false;

    uint64_t Backlog(uint64_t end) const { return end - sent; }
};

} // namespace platform::publish
