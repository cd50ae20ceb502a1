// The sending half of a TCP port server: Deliver puts the stream into the ring once, and
// each sender thread sends its few clients everything that gathered for them since their
// last send, in one call each, so that more clients bring more senders and a busier
// stream brings larger sends rather than more of them.
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "publish/network/tcp_client.h"
#include "publish/pacing.h"

namespace platform::publish {
namespace {

using Clock = std::chrono::steady_clock;

// Room below this is reported as none: the stream then waits until a sender has made this
// much, instead of handing over crumbs that each cost a wake.
constexpr size_t WorthwhileRoom = 4096;

// What a socket took of the pieces, or nothing when the client failed.
std::optional<size_t> SendPieces(int fd, const StreamRing::Pieces& pieces) {
    iovec parts[2] = {{const_cast<uint8_t*>(pieces.first.data()), pieces.first.size()},
                      {const_cast<uint8_t*>(pieces.second.data()), pieces.second.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = pieces.second.empty() ? 1 : 2;
    for (;;) {
        ssize_t sent = sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0) {
            return static_cast<size_t>(sent);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        return std::nullopt;
    }
}

} // namespace

size_t TcpPortServer::Room() {
    std::lock_guard guard(lock_);
    const Clock::time_point now = Clock::now();
    const uint64_t end = ring_.End();
    size_t room = limits_.queueBytes;
    for (const std::unique_ptr<Client>& client : clients_) {
        const bool keptUp = !client->behindSince || now - *client->behindSince < SlowClientGrace;
        if (client->drop == Drop::None && keptUp) {
            room = std::min(room, limits_.queueBytes - static_cast<size_t>(client->Backlog(end)));
        }
    }
    if (room < WorthwhileRoom) {
        roomWanted_ = true;
        return 0;
    }
    return room;
}

size_t TcpPortServer::Deliver(std::span<const uint8_t> bytes) {
    std::vector<Sender*> waking;
    {
        std::unique_lock guard(lock_);
        if (clients_.empty()) {
            return bytes.size();
        }
        bool dropped = false;
        for (std::span<const uint8_t> rest = bytes; !rest.empty();) {
            std::span<const uint8_t> piece = rest.first(std::min(rest.size(), limits_.queueBytes));
            rest = rest.subspan(piece.size());
            DropClientsBehindBy(piece.size());
            // Only a client that is being let go can still be sent from so far back, and
            // only for as long as the one send its sender is in.
            sendEnded_.wait(guard, [&] {
                return ring_.End() + piece.size() - OldestPlaceInUse() <= ring_.Capacity();
            });
            ring_.Append(piece);
        }
        for (const std::unique_ptr<Client>& client : clients_) {
            if (client->drop == Drop::None) {
                NoteBacklog(*client);
            } else {
                dropped = true;
            }
            // The sender of a client being let go is woken too, so that it lets go.
            Sender& sender = *client->sender;
            if (!sender.wakePending) {
                sender.wakePending = true;
                waking.push_back(&sender);
            }
        }
        if (dropped) {
            Wake();
        }
    }
    for (Sender* sender : waking) {
        sender->wake.Signal();
    }
    return bytes.size();
}

void TcpPortServer::DropClientsBehindBy(size_t incoming) {
    const uint64_t end = ring_.End();
    for (const std::unique_ptr<Client>& client : clients_) {
        if (client->drop == Drop::None && client->Backlog(end) + incoming > limits_.queueBytes) {
            client->drop = Drop::FellBehind;
        }
    }
}

uint64_t TcpPortServer::OldestPlaceInUse() const {
    uint64_t oldest = ring_.End();
    for (const std::unique_ptr<Client>& client : clients_) {
        if (client->drop == Drop::None || client->sending) {
            oldest = std::min(oldest, client->sent);
        }
    }
    return oldest;
}

void TcpPortServer::NoteBacklog(Client& client) {
    if (client.Backlog(ring_.End()) <= limits_.queueBytes / 2) {
        client.behindSince.reset();
    } else if (!client.behindSince) {
        client.behindSince = Clock::now();
    }
}

void TcpPortServer::PulseRoom() {
    roomWanted_ = false;
    // A read of a signalled eventfd is what wakes those who wait for it to be writable.
    roomPulse_.Signal();
    roomPulse_.Clear();
}

TcpPortServer::Sender* TcpPortServer::SenderForNewClient() {
    Sender* least = nullptr;
    for (const std::unique_ptr<Sender>& sender : senders_) {
        if (least == nullptr || sender->clients < least->clients) {
            least = sender.get();
        }
    }
    if (least != nullptr && least->clients < limits_.clientsPerSender) {
        return least;
    }
    auto sender = std::make_unique<Sender>();
    if (!sender->wake.Valid()) {
        return least;
    }
    try {
        Sender* started = sender.get();
        sender->thread = std::thread([this, started] { RunSender(*started); });
    } catch (const std::system_error&) {
        // Out of threads: the existing senders take one client more each.
        return least;
    }
    senders_.push_back(std::move(sender));
    return senders_.back().get();
}

void TcpPortServer::RunSender(Sender& sender) {
    std::vector<Client*> full;
    do {
        SendRound(sender, full);
    } while (AwaitWork(sender, full));
}

void TcpPortServer::SendRound(Sender& sender, std::vector<Client*>& full) {
    struct Send {
        Client* client;
        StreamRing::Pieces pieces;
        std::optional<size_t> taken;
    };
    std::vector<Send> sends;
    {
        std::lock_guard guard(lock_);
        sender.wakePending = false;
        for (const std::unique_ptr<Client>& client : clients_) {
            if (client->sender != &sender || client->drop != Drop::None || client->full ||
                client->sent == ring_.End()) {
                continue;
            }
            client->held = true;
            client->sending = true;
            sends.push_back({client.get(), ring_.From(client->sent), 0});
        }
    }
    // The ring keeps these bytes while `sending` is set, and no client that is held is
    // closed, so the sends need no lock.
    for (Send& send : sends) {
        send.taken = SendPieces(send.client->fd.Get(), send.pieces);
    }
    std::lock_guard guard(lock_);
    bool moved = false;
    bool gone = false;
    for (const Send& send : sends) {
        Client& client = *send.client;
        client.sending = false;
        if (!send.taken) {
            client.drop = client.drop == Drop::None ? Drop::Failed : client.drop;
        } else {
            client.sent += *send.taken;
            moved = moved || *send.taken > 0;
            NoteBacklog(client);
        }
        if (client.drop == Drop::None && send.taken && *send.taken < send.pieces.Size()) {
            // Held on while its sender waits for room in its socket.
            client.full = true;
            full.push_back(&client);
        } else {
            client.held = false;
            gone = gone || client.drop != Drop::None;
        }
    }
    sendEnded_.notify_all();
    if (moved && roomWanted_) {
        PulseRoom();
    }
    if (gone) {
        Wake();
    }
}

bool TcpPortServer::AwaitWork(Sender& sender, std::vector<Client*>& full) {
    std::vector<pollfd> entries = {{stop_.Fd(), POLLIN, 0}, {sender.wake.Fd(), POLLIN, 0}};
    for (const Client* client : full) {
        entries.push_back({client->fd.Get(), POLLOUT, 0});
    }
    int ready = 0;
    do {
        ready = poll(entries.data(), entries.size(), -1);
    } while (ready < 0 && errno == EINTR);
    if ((entries[1].revents & POLLIN) != 0) {
        sender.wake.Clear();
    }
    std::lock_guard guard(lock_);
    bool gone = false;
    std::vector<Client*> stillFull;
    for (size_t i = 0; i < full.size(); ++i) {
        Client& client = *full[i];
        if (entries[2 + i].revents == 0 && client.drop == Drop::None) {
            stillFull.push_back(&client);
            continue;
        }
        // Room, an error or a hang-up: the next round sends, or sees the failure.
        client.full = false;
        client.held = false;
        gone = gone || client.drop != Drop::None;
    }
    full.swap(stillFull);
    if (gone) {
        Wake();
    }
    return ready >= 0 && (entries[0].revents & POLLIN) == 0;
}

} // namespace platform::publish
