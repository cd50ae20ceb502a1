#include "publish/network/tcp_port_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>

#include "net/stream_tuning.h"
#include "publish/network/tcp_client.h"

namespace platform::publish {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int ListenBacklog = 16;
// Connections taken from the listener per round, so a flood of them cannot hold the loop.
constexpr int AcceptsPerRound = 64;
// What a client sends is dropped; one that sends more than this in a round is not read
// again for a pause, so a flood of bytes costs little and TCP slows the sender down.
constexpr size_t InputBytesPerRound = 16 * 1024;
constexpr auto InputPause = std::chrono::milliseconds(20);
// Out of descriptors: the listener is left alone this long before it is tried again.
constexpr auto AcceptPause = std::chrono::milliseconds(100);
// The kernel's own queue toward a client is fixed, so that the bound on a client's memory
// is the queue plus this; a client that is gone without a word (its machine switched off)
// is found after about 30 + 3 x 10 s, or by unacknowledged data after 30 s.
constexpr net::StreamTuning ClientStream{
    .direction = net::QueueDirection::Send,
    .queueBytes = 64 * 1024,
    .keepAliveIdleSeconds = 30,
    .keepAliveIntervalSeconds = 10,
    .keepAliveProbes = 3,
    .unacknowledgedLimitMs = 30000,
};

std::string PeerText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = "?";
    uint16_t port = 0;
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    return net::FormatEndpoint({text, port});
}

int MillisecondsUntil(Clock::time_point when) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30));
}

std::string ListenText(int listener) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    return PeerText(address);
}

} // namespace

std::unique_ptr<TcpPortServer> TcpPortServer::Listen(const net::Endpoint& endpoint,
                                                     std::string name, const TcpServeLimits& limits,
                                                     net::SocketFailure& failure,
                                                     StatusLines statusLines) {
    std::vector<net::SocketAddress> addresses =
        net::ResolveEndpoint(endpoint, SOCK_STREAM, net::AddressUse::Listen, failure);
    for (const net::SocketAddress& address : addresses) {
        net::UniqueFd fd(socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd.Valid()) {
            failure.Set(errno);
            continue;
        }
        // A program started again at once can listen while the last one's connections
        // linger.
        int on = 1;
        setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd.Get(), address.Get(), address.length) != 0 ||
            listen(fd.Get(), ListenBacklog) != 0) {
            failure.Set(errno);
            continue;
        }
        return std::unique_ptr<TcpPortServer>(
            new TcpPortServer(std::move(fd), std::move(name), limits, std::move(statusLines)));
    }
    return nullptr;
}

TcpPortServer::TcpPortServer(net::UniqueFd listener, std::string name, const TcpServeLimits& limits,
                             StatusLines statusLines)
    : listener_(std::move(listener)), name_(std::move(name)), statusKey_("tcp." + name_),
      listenText_(ListenText(listener_.Get())), limits_(limits),
      statusLines_(std::move(statusLines)),
      // Twice the bound: a client that falls a whole queue behind during one send of its
      // sender is being let go, and what it is still sent stays whole.
      ring_(2 * limits.queueBytes) {
    {
        std::lock_guard guard(lock_);
        ShowClients();
    }
    thread_ = std::thread([this] { Run(); });
}

TcpPortServer::~TcpPortServer() {
    stop_.Signal();
    thread_.join();
    for (const std::unique_ptr<Sender>& sender : senders_) {
        sender->thread.join();
    }
    if (statusLines_) {
        statusLines_(statusKey_, "");
    }
}

void TcpPortServer::SetClientsChanged(ClientsChanged clientsChanged) {
    std::lock_guard guard(callbackLock_);
    clientsChanged_ = std::move(clientsChanged);
}

void TcpPortServer::TellClientsChanged(bool anyClient) {
    std::lock_guard guard(callbackLock_);
    if (clientsChanged_) {
        clientsChanged_(anyClient);
    }
}

size_t TcpPortServer::ClientCount() const {
    std::lock_guard guard(lock_);
    return clients_.size();
}

uint16_t TcpPortServer::Port() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    return address.ss_family == AF_INET6
               ? ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port)
               : ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

void TcpPortServer::Wake() {
    wake_.Signal();
}

void TcpPortServer::ShowClients() {
    if (!statusLines_ || shownClients_ == clients_.size()) {
        return;
    }
    shownClients_ = clients_.size();
    statusLines_(statusKey_,
                 "listen=" + listenText_ + " clients=" + std::to_string(clients_.size()));
}

void TcpPortServer::Run() {
    Clock::time_point acceptPausedUntil{};
    std::vector<pollfd> entries;
    std::vector<Client*> polled;
    for (;;) {
        entries.assign({{stop_.Fd(), POLLIN, 0}, {wake_.Fd(), POLLIN, 0}});
        const Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> nextTimer;
        if (now >= acceptPausedUntil) {
            entries.push_back({listener_.Get(), POLLIN, 0});
        } else {
            nextTimer = acceptPausedUntil;
        }
        polled.clear();
        {
            // Only this thread removes clients, so the ones polled stay while it polls.
            std::lock_guard guard(lock_);
            for (const std::unique_ptr<Client>& client : clients_) {
                short events = 0;
                if (client->inputEnded) {
                    // Nothing more to read; a hang-up or an error still shows.
                } else if (now >= client->inputPausedUntil) {
                    events |= POLLIN;
                } else {
                    nextTimer = std::min(nextTimer.value_or(client->inputPausedUntil),
                                         client->inputPausedUntil);
                }
                entries.push_back({client->fd.Get(), events, 0});
                polled.push_back(client.get());
            }
        }
        int ready =
            poll(entries.data(), entries.size(), nextTimer ? MillisecondsUntil(*nextTimer) : -1);
        if (ready < 0 && errno != EINTR) {
            fprintf(stderr, "forkline: %s on TCP: the server stops: %s\n", name_.c_str(),
                    net::ErrorText(errno).c_str());
            return;
        }
        if ((entries[0].revents & POLLIN) != 0) {
            return;
        }
        if ((entries[1].revents & POLLIN) != 0) {
            wake_.Clear();
        }
        size_t first = 2;
        if (entries.size() > 2 && entries[2].fd == listener_.Get()) {
            if ((entries[2].revents & POLLIN) != 0 && !AcceptWaiting()) {
                acceptPausedUntil = Clock::now() + AcceptPause;
            }
            first = 3;
        }
        Serve(std::span<const pollfd>(entries).subspan(first), polled);
        RemoveDropped();
    }
}

void TcpPortServer::Serve(std::span<const pollfd> entries, const std::vector<Client*>& polled) {
    for (size_t i = 0; i < entries.size(); ++i) {
        Client& client = *polled[i];
        short revents = entries[i].revents;
        if ((revents & POLLIN) != 0) {
            DiscardInput(client);
        }
        if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            std::lock_guard guard(lock_);
            client.drop = client.drop == Drop::None ? Drop::Gone : client.drop;
        }
    }
}

bool TcpPortServer::AcceptWaiting() {
    for (int i = 0; i < AcceptsPerRound; ++i) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        net::UniqueFd fd(accept4(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.Valid()) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM;
        }
        TakeClient(std::move(fd), PeerText(address));
    }
    return true;
}

void TcpPortServer::TakeClient(net::UniqueFd fd, const std::string& peer) {
    bool first = false;
    {
        std::lock_guard guard(lock_);
        if (clients_.size() >= limits_.clients) {
            // Refused by closing at once: the client hears the end instead of silence.
            if (!fullReported_) {
                fprintf(stderr,
                        "forkline: %s on TCP: %zu clients are connected; further connections "
                        "are closed at once\n",
                        name_.c_str(), limits_.clients);
                fullReported_ = true;
            }
            return;
        }
        Sender* sender = SenderForNewClient();
        if (sender == nullptr) {
            fprintf(stderr, "forkline: %s on TCP: no thread to serve the client %s; it is closed\n",
                    name_.c_str(), peer.c_str());
            return;
        }
        net::TuneStream(fd.Get(), ClientStream);
        // It hears the stream from now on.
        clients_.push_back(std::make_unique<Client>(std::move(fd), peer, sender, ring_.End()));
        ++sender->clients;
        first = clients_.size() == 1;
        ShowClients();
    }
    if (first) {
        TellClientsChanged(true);
    }
}

void TcpPortServer::DiscardInput(Client& client) {
    uint8_t sink[4096];
    size_t taken = 0;
    while (taken < InputBytesPerRound) {
        ssize_t got = recv(client.fd.Get(), sink, sizeof sink, MSG_DONTWAIT);
        if (got > 0) {
            taken += static_cast<size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got == 0) {
            // The client is done sending (a hello, then a half-close, as `nc -N` does); it
            // still reads. Its going shows as a hang-up, or when a send fails.
            client.inputEnded = true;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            std::lock_guard guard(lock_);
            client.drop = client.drop == Drop::None ? Drop::Gone : client.drop;
        }
        return;
    }
    client.inputPausedUntil = Clock::now() + InputPause;
}

void TcpPortServer::RemoveDropped() {
    bool last = false;
    {
        std::lock_guard guard(lock_);
        size_t before = clients_.size();
        for (const std::unique_ptr<Client>& client : clients_) {
            if (client->drop == Drop::FellBehind && !client->held) {
                fprintf(stderr,
                        "forkline: %s on TCP: the client %s fell behind by more than %zu "
                        "bytes and is disconnected\n",
                        name_.c_str(), client->peer.c_str(), limits_.queueBytes);
            }
        }
        // A client its sender holds goes once the sender has let go of it (it wakes this
        // thread then).
        std::erase_if(clients_, [](const std::unique_ptr<Client>& client) {
            if (client->drop == Drop::None || client->held) {
                return false;
            }
            --client->sender->clients;
            return true;
        });
        if (clients_.size() < limits_.clients) {
            fullReported_ = false;
        }
        last = before > 0 && clients_.empty();
        if (clients_.size() < before) {
            ShowClients();
            // The stream no longer waits for the clients that went.
            PulseRoom();
        }
    }
    if (last) {
        TellClientsChanged(false);
    }
}

} // namespace platform::publish
