// A published port sent as UDP datagrams: where the stream is cut, and what a receiver on
// loopback gets.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <arpa/inet.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/unique_fd.h"
#include "publish/network/sentence_datagrams.h"
#include "publish/network/udp_port_sender.h"

namespace {

using namespace std::chrono_literals;
using platform::net::Endpoint;
using platform::net::SocketFailure;
using platform::net::UniqueFd;
using platform::publish::SentenceDatagrams;
using platform::publish::UdpPortSender;

constexpr size_t Safe = SentenceDatagrams::SafeDatagramBytes;

std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string Sentence(int number, size_t length = 40) {
    std::string text = "$GPTST," + std::to_string(number) + ",";
    text.resize(length - 2, 'x');
    return text + "\r\n";
}

// Every datagram the cutter sends for the given pieces of a stream, flushed at the end
// when `flush`.
std::vector<std::string> Cut(const std::vector<std::string>& pieces, bool flush = false) {
    SentenceDatagrams datagrams;
    std::vector<std::string> sent;
    auto send = [&](std::span<const uint8_t> datagram) {
        sent.emplace_back(reinterpret_cast<const char*>(datagram.data()), datagram.size());
    };
    for (const std::string& piece : pieces) {
        datagrams.Add(Bytes(piece), send);
    }
    if (flush) {
        datagrams.Flush(send);
    }
    return sent;
}

TEST(SentenceDatagrams, DatagramsEndWhereSentencesEndAndNeverExceedTheSafeSize) {
    const std::string a = Sentence(1), b = Sentence(2), c = Sentence(3);
    std::string many;
    for (int i = 0; i < 100; ++i) {
        many += Sentence(i);
    }
    std::string line(Safe * 2 + 10, 'b'); // binary: no sentence end anywhere
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        bool flush;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"whole sentences go at once", {a + b}, false, {a + b}},
        {"a sentence cut by the reads waits for its end",
         {a + b.substr(0, 10), b.substr(10), c},
         false,
         {a, b, c}},
        {"the start of a sentence is held", {a + b.substr(0, 10)}, false, {a}},
        {"a flush sends what is held", {a + b.substr(0, 10)}, true, {a, b.substr(0, 10)}},
        {"a stream without sentence ends goes in full datagrams",
         {line},
         true,
         {line.substr(0, Safe), line.substr(Safe, Safe), line.substr(2 * Safe)}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Cut(test.pieces, test.flush), test.expected) << test.what;
    }

    // Many sentences at once: as many whole ones per datagram as fit, in order.
    std::vector<std::string> sent = Cut({many});
    std::string joined;
    for (const std::string& datagram : sent) {
        EXPECT_LE(datagram.size(), Safe);
        EXPECT_EQ(datagram.substr(0, 7), "$GPTST,") << "starts mid-sentence";
        EXPECT_EQ(datagram.back(), '\n') << "ends mid-sentence";
        joined += datagram;
    }
    EXPECT_EQ(joined, many);
    EXPECT_GT(sent.size(), 1u);
}

// A UDP socket of the test's own that the sender sends to.
class UdpReceiver {
public:
    explicit UdpReceiver(in_addr_t address = htonl(INADDR_LOOPBACK))
        : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_addr.s_addr = address;
        EXPECT_EQ(bind(fd_.Get(), reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
        socklen_t length = sizeof bound;
        getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&bound), &length);
        port_ = ntohs(bound.sin_port);
    }

    uint16_t Port() const { return port_; }

    // False when no interface of this machine takes multicast.
    bool Join(const char* group) {
        ip_mreqn request{};
        inet_pton(AF_INET, group, &request.imr_multiaddr);
        return setsockopt(fd_.Get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
    }

    // The next datagram, or nothing within `within`.
    std::optional<std::string> Next(std::chrono::milliseconds within = 20s) {
        pollfd entry{fd_.Get(), POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(within.count())) <= 0) {
            return std::nullopt;
        }
        std::string datagram(65536, '\0');
        ssize_t got = recv(fd_.Get(), datagram.data(), datagram.size(), 0);
        datagram.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return datagram;
    }

private:
    UniqueFd fd_;
    uint16_t port_ = 0;
};

std::unique_ptr<UdpPortSender> SenderTo(const std::string& host, uint16_t port) {
    SocketFailure failure;
    auto sender = UdpPortSender::Open(Endpoint{host, port}, "COM5", failure);
    EXPECT_NE(sender, nullptr) << failure.why;
    return sender;
}

TEST(UdpPortSender, AReceiverGetsWholeSentencesInOrder) {
    UdpReceiver receiver;
    auto sender = SenderTo("127.0.0.1", receiver.Port());
    ASSERT_NE(sender, nullptr);
    std::string stream;
    for (int i = 0; i < 200; ++i) {
        stream += Sentence(i, 20 + i % 60);
    }
    // In reads of 100 bytes, as the relay forwards them: most cut a sentence in two.
    for (size_t at = 0; at < stream.size(); at += 100) {
        sender->Deliver(Bytes(stream.substr(at, 100)));
    }
    std::string got;
    while (got.size() < stream.size()) {
        std::optional<std::string> datagram = receiver.Next();
        ASSERT_TRUE(datagram) << "missing after " << got.size() << " bytes";
        EXPECT_LE(datagram->size(), Safe);
        EXPECT_EQ(datagram->substr(0, 7), "$GPTST,");
        EXPECT_EQ(datagram->back(), '\n');
        got += *datagram;
    }
    EXPECT_EQ(got, stream);
}

TEST(UdpPortSender, TheStartOfASentenceGoesAfterAQuietTime) {
    UdpReceiver receiver;
    auto sender = SenderTo("127.0.0.1", receiver.Port());
    ASSERT_NE(sender, nullptr);
    auto start = std::chrono::steady_clock::now();
    sender->Deliver(Bytes("$GPGGA,no end yet"));
    std::optional<std::string> datagram = receiver.Next();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(*datagram, "$GPGGA,no end yet");
    EXPECT_GE(std::chrono::steady_clock::now() - start, UdpPortSender::HoldLimit - 10ms);
}

TEST(UdpPortSender, ABroadcastDestinationIsServed) {
    // The loopback network's own broadcast address: nothing leaves the machine.
    UdpReceiver receiver(htonl(INADDR_ANY));
    auto sender = SenderTo("127.255.255.255", receiver.Port());
    ASSERT_NE(sender, nullptr);
    sender->Deliver(Bytes(Sentence(7)));
    std::optional<std::string> datagram = receiver.Next();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(*datagram, Sentence(7));
}

TEST(UdpPortSender, AMulticastGroupIsServedToItsMembersHere) {
    // Administratively scoped and sent one hop: the sender loops it back to this machine.
    constexpr const char* Group = "239.255.42.98";
    UdpReceiver receiver(htonl(INADDR_ANY));
    if (!receiver.Join(Group)) {
        GTEST_SKIP() << "cannot join a multicast group here: " << strerror(errno);
    }
    auto sender = SenderTo(Group, receiver.Port());
    ASSERT_NE(sender, nullptr);
    sender->Deliver(Bytes(Sentence(8)));
    std::optional<std::string> datagram = receiver.Next();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(*datagram, Sentence(8));
}

TEST(UdpPortSender, NobodyListeningCostsNothingButTheDatagrams) {
    std::unique_ptr<UdpPortSender> sender;
    uint16_t port = 0;
    {
        UdpReceiver gone;
        port = gone.Port();
    }
    sender = SenderTo("127.0.0.1", port);
    ASSERT_NE(sender, nullptr);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 50; ++i) {
        sender->Deliver(Bytes(Sentence(i)));
    }
    sender.reset();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
