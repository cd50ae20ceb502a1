// Who paces a published port's stream when its pty and its network consumers both take
// it: a program on the pty of the test's own (a sink with the room the test gives it)
// beside a UDP destination on loopback.
#include <netinet/in.h>
#include <sys/socket.h>

#include <arpa/inet.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "net/unique_fd.h"
#include "pty_pair.h"
#include "publish/port_consumers.h"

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

    size_t Room() override { return room; }
    size_t Deliver(std::span<const uint8_t> bytes) override {
        EXPECT_LE(bytes.size(), room) << "given more than its room";
        delivered += bytes.size();
        room -= bytes.size();
        return bytes.size();
    }
    int RoomFd() const override { return 42; }
};

std::unique_ptr<UdpPortSender> UdpToNowhere(UniqueFd& receiver) {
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
    auto udp = UdpToNowhere(receiver);
    ASSERT_NE(udp, nullptr);
    ProgramSink program;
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

    // A program without room holds the stream for a while, then no more.
    auto fullSince = std::chrono::steady_clock::now();
    EXPECT_EQ(consumers.Room(), 0u);
    while (std::chrono::steady_clock::now() - fullSince < PortConsumers::ProgramStallLimit) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(testing_support::WaitUntil([&] { return consumers.Room() > 0; }, 30s));
    EXPECT_EQ(consumers.Deliver(Chunk), Chunk.size());
    EXPECT_EQ(program.delivered, 100u) << "a stalled program loses what it cannot take";

    // It paces the stream again as soon as it reads.
    program.room = 50;
    EXPECT_EQ(consumers.Room(), 50u);
}

} // namespace
