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
#include "publish/network/udp_port_sender.h"

namespace {

using namespace std::chrono_literals;
using platform::net::Endpoint;
using platform::net::SocketFailure;
using platform::net::UniqueFd;
using platform::publish::UdpPortSender;

constexpr size_t Safe = UdpPortSender::SafeDatagramBytes;

std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string Sentence(int number, size_t length = 40) {
    std::string text = "$GPTST," + std::to_string(number) + ",";
    text.resize(length - 2, 'x');
    return text + "\r\n";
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

TEST(UdpPortSender, TheStartOfASentenceWaitsForItsEndAndIsDroppedWhenTheRunEnds) {
    UdpReceiver receiver;
    auto sender = SenderTo("127.0.0.1", receiver.Port());
    ASSERT_NE(sender, nullptr);
    // Datagrams go from Deliver itself, and nothing of a sentence goes before its end.
    sender->Deliver(Bytes("$GPGGA,first"));
    EXPECT_FALSE(receiver.Next(0ms));
    sender->Deliver(Bytes(",half\r\n$GPRMC,cut at STOP"));
    EXPECT_EQ(receiver.Next(), "$GPGGA,first,half\r\n");
    // The run ends, and the next begins in mid-sentence: neither half is sent.
    sender->EndOfStream();
    sender->Deliver(Bytes("MC,rest of a sentence\r\n" + Sentence(9)));
    EXPECT_EQ(receiver.Next(), Sentence(9));
    EXPECT_FALSE(receiver.Next(0ms));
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
