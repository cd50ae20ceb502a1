// Who paces a published port's stream when its pty and its network consumers both take
// it: a program on the pty of the test's own (a sink with the room the test gives it)
// beside a UDP destination on loopback.
#include <netinet/in.h>
#include <sys/socket.h>

#include <arpa/inet.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "net/unique_fd.h"
#include "publish/pacing.h"
#include "publish/port_consumers.h"
#include "support/eventually.h"

namespace {

using namespace std::chrono_literals;
using platform::net::Endpoint;
using platform::net::SocketFailure;
using platform::net::UniqueFd;
using platform::publish::PortConsumers;
using platform::publish::PortNetwork;
using platform::publish::StreamSink;
using platform::publish::UdpPortSender;

class ProgramSink final : public StreamSink {
public:
    size_t room = 0;
    size_t delivered = 0;
    // Takes no more than this of a delivery, as a line fuller than its room said.
    size_t takes = SIZE_MAX;

    size_t Room() override { return room; }
    size_t Deliver(std::span<const uint8_t> bytes) override {
        EXPECT_LE(bytes.size(), room) << "given more than its room";
        size_t taken = std::min(bytes.size(), takes);
        delivered += taken;
        room -= taken;
        return taken;
    }
    int RoomFd() const override { return roomFd; }
    int roomFd = 42; // stands for the line's master
};

std::unique_ptr<UdpPortSender> UdpToReceiver(UniqueFd& receiver) {
    receiver = UniqueFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(receiver.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(receiver.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    SocketFailure failure;
    return UdpPortSender::Open(Endpoint{"127.0.0.1", ntohs(address.sin_port)}, "COM4", failure);
}

const std::vector<uint8_t> Chunk(4096, 'x');

TEST(PortConsumers, APortWithoutNetworkConsumersIsItsPtySinkExactly) {
    ProgramSink program;
    PortConsumers consumers(PortNetwork{});
    consumers.SetProgramSink(&program);
    EXPECT_FALSE(consumers.NetworkWants());
    EXPECT_EQ(consumers.RoomFd(), 42);
    program.room = 0;
    // However long it has no room: alone, it holds the device back as it always did.
    EXPECT_EQ(consumers.Room(), 0u);
    program.room = 300;
    ASSERT_EQ(consumers.Room(), 300u);
    EXPECT_EQ(consumers.Deliver(std::span(Chunk).first(300)), 300u);
    EXPECT_EQ(program.delivered, 300u);
}

TEST(PortConsumers, TheProgramPacesTheStreamUntilItStallsThenTheNetworkDoes) {
    UniqueFd receiver;
    auto udp = UdpToReceiver(receiver);
    ASSERT_NE(udp, nullptr);
    ProgramSink program;
    program.roomFd = -1;
    PortConsumers consumers(PortNetwork{nullptr, udp.get()});
    EXPECT_TRUE(consumers.NetworkWants()) << "a UDP destination always wants the stream";
    EXPECT_EQ(consumers.RoomFd(), -1);

    // No program: the network's pace.
    EXPECT_EQ(consumers.Room(), udp->Room());
    EXPECT_EQ(consumers.Deliver(Chunk), Chunk.size());
    EXPECT_EQ(program.delivered, 0u) << "fed with nobody on the pty";

    consumers.SetProgramSink(&program);
    program.room = 100;
    ASSERT_EQ(consumers.Room(), 100u);
    EXPECT_EQ(consumers.Deliver(std::span(Chunk).first(100)), 100u);
    EXPECT_EQ(program.delivered, 100u);

    // The network gets what the program took, no more: the rest comes again.
    program.room = 100;
    program.takes = 60;
    std::string sentence = std::string(59, 'y') + "\n" + std::string(40, 'z');
    ASSERT_EQ(consumers.Room(), 100u);
    EXPECT_EQ(consumers.Deliver(
                  std::span(reinterpret_cast<const uint8_t*>(sentence.data()), sentence.size())),
              60u);
    // Up to the sentence's end, which goes out at once: 59 of "y" and none of "z".
    std::string sent;
    while (sent.empty() || sent.back() != '\n') {
        pollfd entry{receiver.Get(), POLLIN, 0};
        ASSERT_EQ(poll(&entry, 1, 20000), 1);
        char datagram[2048];
        ssize_t got = recv(receiver.Get(), datagram, sizeof datagram, 0);
        sent.append(datagram, static_cast<size_t>(std::max<ssize_t>(got, 0)));
    }
    EXPECT_EQ(std::count(sent.begin(), sent.end(), 'y'), 59);
    EXPECT_EQ(sent.find('z'), std::string::npos);
    program.takes = SIZE_MAX;
    program.room = 0;
    program.delivered = 100;

    // A program without room holds the stream for a while, then no more.
    auto fullSince = std::chrono::steady_clock::now();
    EXPECT_EQ(consumers.Room(), 0u);
    while (std::chrono::steady_clock::now() - fullSince < platform::publish::ProgramStallLimit) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(testing_support::Eventually([&] { return consumers.Room() > 0; }, 30s));
    EXPECT_EQ(consumers.Deliver(Chunk), Chunk.size());
    EXPECT_EQ(program.delivered, 100u) << "a stalled program loses what it cannot take";

    // It paces the stream again as soon as it reads.
    program.room = 50;
    EXPECT_EQ(consumers.Room(), 50u);
}

} // namespace
