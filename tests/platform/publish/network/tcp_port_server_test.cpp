// The TCP server of a published port, fed by the test as the bridge feeds it, and read by
// TCP clients of the test's own on loopback: clients that keep up, one that stops reading,
// one that floods the server, more than the server takes.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "publish/network/tcp_port_server.h"
#include "publish/pacing.h"
#include "support/eventually.h"

namespace {

using namespace std::chrono_literals;
using platform::net::Endpoint;
using platform::net::SocketFailure;
using platform::net::UniqueFd;
using platform::publish::TcpPortServer;
using platform::publish::TcpServeLimits;
using testing_support::Eventually;
using testing_support::Patience;

std::vector<uint8_t> Pattern(size_t offset, size_t length) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>((offset + i) % 256);
    }
    return bytes;
}

UniqueFd Connect(uint16_t port, int receiveBuffer = 0) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (receiveBuffer > 0) {
        setsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// True once the server has closed the connection: the client reads its end (or a reset)
// after whatever was still on its way.
bool SeesTheEnd(int fd) {
    uint8_t sink[65536];
    auto deadline = std::chrono::steady_clock::now() + Patience;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 1000) <= 0) {
            continue;
        }
        ssize_t got = recv(fd, sink, sizeof sink, 0);
        if (got <= 0) {
            return true;
        }
    }
    return false;
}

// A client that reads everything on its own thread and checks the byte cycle.
class CheckingReader {
public:
    explicit CheckingReader(uint16_t port) : fd_(Connect(port)), thread_([this] { Run(); }) {}
    ~CheckingReader() {
        stop_.store(true);
        thread_.join();
    }

    size_t Received() const { return received_.load(); }
    bool InOrder() const { return inOrder_.load(); }
    bool Ended() const { return ended_.load(); }
    int Fd() const { return fd_.Get(); }

private:
    void Run() {
        uint8_t buffer[65536];
        while (!stop_.load()) {
            pollfd entry{fd_.Get(), POLLIN, 0};
            if (poll(&entry, 1, 50) <= 0) {
                continue;
            }
            ssize_t got = recv(fd_.Get(), buffer, sizeof buffer, 0);
            if (got <= 0) {
                ended_.store(true);
                return;
            }
            size_t at = received_.load();
            for (ssize_t i = 0; i < got; ++i) {
                if (buffer[i] != static_cast<uint8_t>((at + static_cast<size_t>(i)) % 256)) {
                    inOrder_.store(false);
                }
            }
            received_.store(at + static_cast<size_t>(got));
        }
    }

    UniqueFd fd_;
    std::atomic<size_t> received_{0};
    std::atomic<bool> inOrder_{true};
    std::atomic<bool> ended_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class TcpPortServerTest : public testing::Test {
protected:
    void Serve(const TcpServeLimits& limits = {}) {
        SocketFailure failure;
        server = TcpPortServer::Listen(Endpoint{"127.0.0.1", 0}, "COM3", limits, failure);
        ASSERT_NE(server, nullptr) << failure.why;
    }

    void AwaitClients(size_t count) {
        ASSERT_TRUE(Eventually([&] { return server->ClientCount() == count; }, Patience))
            << server->ClientCount() << " clients";
    }

    // Delivers `total` bytes of the cycle in chunks as the bridge does, never more than
    // `ahead` bytes beyond what every reader in `pace` has taken, as a real stream is
    // paced by its source.
    void Feed(size_t total, const std::vector<const CheckingReader*>& pace,
              size_t ahead = 32 * 1024) {
        constexpr size_t Chunk = 4096;
        for (size_t sent = 0; sent < total; sent += Chunk) {
            auto slowest = [&] {
                size_t least = SIZE_MAX;
                for (const CheckingReader* reader : pace) {
                    least = std::min(least, reader->Received());
                }
                return least;
            };
            ASSERT_TRUE(Eventually([&] { return sent <= slowest() + ahead; }, Patience))
                << "a reader stopped getting the stream at " << slowest();
            server->Deliver(Pattern(sent, std::min(Chunk, total - sent)));
        }
    }

    std::unique_ptr<TcpPortServer> server;
};

TEST_F(TcpPortServerTest, EveryByteValueReachesThreeClientsInOrder) {
    Serve();
    CheckingReader a(server->Port()), b(server->Port()), c(server->Port());
    AwaitClients(3);
    const size_t total = 2 * 1024 * 1024;
    Feed(total, {&a, &b, &c});
    for (const CheckingReader* reader : {&a, &b, &c}) {
        ASSERT_TRUE(Eventually([&] { return reader->Received() == total; }, Patience))
            << reader->Received();
        EXPECT_TRUE(reader->InOrder());
        EXPECT_FALSE(reader->Ended());
    }
}

TEST_F(TcpPortServerTest, AClientThatStopsReadingIsDisconnectedAndTheOthersLoseNothing) {
    Serve(TcpServeLimits{16, 64 * 1024});
    CheckingReader a(server->Port()), b(server->Port());
    UniqueFd stalled = Connect(server->Port(), 4096);
    AwaitClients(3);
    testing::internal::CaptureStderr();
    const size_t total = 4 * 1024 * 1024;
    Feed(total, {&a, &b});
    AwaitClients(2);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(SeesTheEnd(stalled.Get()));
    for (const CheckingReader* reader : {&a, &b}) {
        ASSERT_TRUE(Eventually([&] { return reader->Received() == total; }, Patience));
        EXPECT_TRUE(reader->InOrder());
    }
    EXPECT_NE(said.find("forkline: COM3 on TCP: the client 127.0.0.1:"), std::string::npos) << said;
    EXPECT_NE(said.find("fell behind by more than 65536 bytes and is disconnected"),
              std::string::npos)
        << said;
}

TEST_F(TcpPortServerTest, TheSlowestClientPacesTheStreamUntilItStaysBehind) {
    Serve(TcpServeLimits{16, 64 * 1024});
    UniqueFd stalled = Connect(server->Port(), 4096);
    AwaitClients(1);
    const std::vector<uint8_t> chunk(4096, 'x');
    // Paced as the session paces it: no more than the room, waiting for it to come, until
    // the client is let go. It is waited for while its kernel buffers fill and then for
    // the grace; then the next delivery that does not fit lets it go.
    testing::internal::CaptureStderr();
    std::optional<std::chrono::steady_clock::time_point> heldBackSince;
    std::chrono::steady_clock::time_point lastDelivery{};
    for (size_t delivered = 0; server->ClientCount() == 1 && delivered < 64 * 1024 * 1024;
         delivered += chunk.size()) {
        ASSERT_TRUE(Eventually(
            [&] {
                if (server->Room() >= chunk.size()) {
                    return true;
                }
                heldBackSince = heldBackSince.value_or(std::chrono::steady_clock::now());
                return server->ClientCount() == 0;
            },
            Patience))
            << "the room never came back";
        lastDelivery = std::chrono::steady_clock::now();
        server->Deliver(chunk);
    }
    AwaitClients(0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("fell behind"), std::string::npos);
    ASSERT_TRUE(heldBackSince.has_value()) << "a client that does not read paces the stream";
    // The grace counts from when it fell half a queue behind, a little before the room ran out.
    EXPECT_GE(lastDelivery - *heldBackSince, platform::publish::SlowClientGrace / 2)
        << "it was let go without being waited for";
}

TEST_F(TcpPortServerTest, AFloodingClientChangesNothingForAnyone) {
    Serve();
    CheckingReader quiet(server->Port()), flooder(server->Port());
    AwaitClients(2);
    std::atomic<bool> flooding{true};
    std::atomic<size_t> flooded{0};
    std::thread flood([&] {
        std::vector<uint8_t> junk(65536, 'x');
        while (flooding.load()) {
            pollfd entry{flooder.Fd(), POLLOUT, 0};
            if (poll(&entry, 1, 50) > 0) {
                ssize_t sent = send(flooder.Fd(), junk.data(), junk.size(), MSG_DONTWAIT);
                flooded += sent > 0 ? static_cast<size_t>(sent) : 0;
            }
        }
    });
    const size_t total = 2 * 1024 * 1024;
    Feed(total, {&quiet, &flooder});
    flooding.store(false);
    flood.join();
    for (const CheckingReader* reader : {&quiet, &flooder}) {
        ASSERT_TRUE(Eventually([&] { return reader->Received() == total; }, Patience));
        EXPECT_TRUE(reader->InOrder());
        EXPECT_FALSE(reader->Ended());
    }
    EXPECT_GT(flooded.load(), 0u);
    EXPECT_EQ(server->ClientCount(), 2u);
}

TEST_F(TcpPortServerTest, ClientsBeyondTheLimitAreClosedAtOnceAndTheOthersGoOn) {
    Serve(TcpServeLimits{2, 64 * 1024});
    CheckingReader a(server->Port()), b(server->Port());
    AwaitClients(2);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i) {
        UniqueFd refused = Connect(server->Port());
        EXPECT_TRUE(SeesTheEnd(refused.Get())) << "refused client " << i;
    }
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(server->ClientCount(), 2u);
    Feed(256 * 1024, {&a, &b});
    for (const CheckingReader* reader : {&a, &b}) {
        ASSERT_TRUE(Eventually([&] { return reader->Received() == 256 * 1024; }, Patience));
        EXPECT_TRUE(reader->InOrder());
    }
    EXPECT_EQ(said, "forkline: COM3 on TCP: 2 clients are connected; further connections are "
                    "closed at once\n")
        << "said once, however many are refused";
}

TEST_F(TcpPortServerTest, TheFirstClientAndTheLastOneGoingAreTold) {
    Serve();
    std::mutex lock;
    std::vector<bool> told;
    server->SetClientsChanged([&](bool any) {
        std::lock_guard guard(lock);
        told.push_back(any);
    });
    auto toldSoFar = [&] {
        std::lock_guard guard(lock);
        return told;
    };
    {
        UniqueFd first = Connect(server->Port());
        UniqueFd second = Connect(server->Port());
        AwaitClients(2);
        EXPECT_EQ(toldSoFar(), std::vector<bool>{true});
    }
    // A client's end reads as a half-close until something is sent to it: the stream that
    // goes on shows that both are gone.
    ASSERT_TRUE(Eventually(
        [&] {
            server->Deliver(Pattern(0, 16));
            return server->ClientCount() == 0;
        },
        Patience));
    EXPECT_TRUE(Eventually(
        [&] {
            return toldSoFar() == std::vector<bool>{true, false};
        },
        Patience));
}

// One sender per few clients: with several senders, every client still gets every byte
// in order, and one that stops reading holds up neither its own sender's other clients nor
// anyone else's.
struct SenderSpread {
    size_t clients;
    size_t clientsPerSender;
};

class TcpPortServerSenders : public TcpPortServerTest,
                             public testing::WithParamInterface<SenderSpread> {};

TEST_P(TcpPortServerSenders, EveryClientGetsEveryByteAndAStalledOneHoldsUpNobody) {
    const SenderSpread spread = GetParam();
    Serve(TcpServeLimits{16, 64 * 1024, spread.clientsPerSender});
    std::vector<std::unique_ptr<CheckingReader>> readers;
    std::vector<const CheckingReader*> pace;
    for (size_t i = 0; i + 1 < spread.clients; ++i) {
        readers.push_back(std::make_unique<CheckingReader>(server->Port()));
        pace.push_back(readers.back().get());
    }
    // Joins last, so it shares a sender with readers wherever senders are shared.
    UniqueFd stalled = Connect(server->Port(), 4096);
    AwaitClients(spread.clients);
    testing::internal::CaptureStderr();
    const size_t total = 4 * 1024 * 1024;
    Feed(total, pace);
    AwaitClients(spread.clients - 1);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(SeesTheEnd(stalled.Get()));
    for (const CheckingReader* reader : pace) {
        ASSERT_TRUE(Eventually([&] { return reader->Received() == total; }, Patience))
            << reader->Received();
        EXPECT_TRUE(reader->InOrder());
        EXPECT_FALSE(reader->Ended());
    }
}

INSTANTIATE_TEST_SUITE_P(Spreads, TcpPortServerSenders,
                         testing::Values(SenderSpread{2, 4}, SenderSpread{5, 4}, SenderSpread{9, 2},
                                         SenderSpread{16, 1}));

// A client that is done sending (`nc -N` after its hello, a plotter after its greeting)
// shuts its sending side down; it goes on receiving, and what it sent is dropped.
TEST_F(TcpPortServerTest, AClientThatHalfClosesKeepsReceiving) {
    struct Case {
        const char* hello;
    };
    for (const Case& test : {Case{""}, Case{"$PHELLO*00\r\n"}}) {
        SCOPED_TRACE(std::string("hello \"") + test.hello + "\"");
        Serve();
        CheckingReader reader(server->Port());
        AwaitClients(1);
        const size_t hello = strlen(test.hello);
        ASSERT_EQ(send(reader.Fd(), test.hello, hello, MSG_NOSIGNAL), static_cast<ssize_t>(hello));
        ASSERT_EQ(shutdown(reader.Fd(), SHUT_WR), 0);
        const size_t total = 256 * 1024;
        Feed(total, {&reader});
        ASSERT_TRUE(Eventually([&] { return reader.Received() == total; }, Patience))
            << reader.Received();
        EXPECT_TRUE(reader.InOrder());
        EXPECT_FALSE(reader.Ended());
        EXPECT_EQ(server->ClientCount(), 1u);
        server.reset();
    }
}

// What the server keeps on the status board, line by line as a recording board saw it.
TEST_F(TcpPortServerTest, ItsStatusLineSaysWhereItListensAndHowManyClientsItHas) {
    std::mutex lock;
    std::map<std::string, std::string> board;
    auto lineOf = [&](const std::string& key) {
        std::lock_guard guard(lock);
        auto found = board.find(key);
        return found == board.end() ? std::string("(none)") : found->second;
    };
    SocketFailure failure;
    server = TcpPortServer::Listen(Endpoint{"127.0.0.1", 0}, "COM3", {}, failure,
                                   [&](const std::string& key, const std::string& text) {
                                       std::lock_guard guard(lock);
                                       if (text.empty()) {
                                           board.erase(key);
                                       } else {
                                           board[key] = text;
                                       }
                                   });
    ASSERT_NE(server, nullptr) << failure.why;
    const std::string listen = "listen=127.0.0.1:" + std::to_string(server->Port());
    EXPECT_EQ(lineOf("tcp.COM3"), listen + " clients=0");
    {
        UniqueFd first = Connect(server->Port());
        UniqueFd second = Connect(server->Port());
        EXPECT_TRUE(
            Eventually([&] { return lineOf("tcp.COM3") == listen + " clients=2"; }, Patience))
            << lineOf("tcp.COM3");
    }
    EXPECT_TRUE(Eventually(
        [&] {
            server->Deliver(Pattern(0, 16));
            return lineOf("tcp.COM3") == listen + " clients=0";
        },
        Patience))
        << lineOf("tcp.COM3");
    server.reset();
    EXPECT_EQ(lineOf("tcp.COM3"), "(none)");
}

TEST(TcpPortServerListen, AnAddressInUseIsRefusedWithTheReason) {
    SocketFailure failure;
    auto first = TcpPortServer::Listen(Endpoint{"127.0.0.1", 0}, "COM3", {}, failure);
    ASSERT_NE(first, nullptr);
    auto second = TcpPortServer::Listen(Endpoint{"127.0.0.1", first->Port()}, "COM4", {}, failure);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(failure.error, EADDRINUSE);
    EXPECT_EQ(failure.why, "Address already in use");
}

} // namespace
