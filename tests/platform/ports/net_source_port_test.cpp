// The network source port against servers and senders of the test's own, on loopback: a
// TCP listener that accepts the port's connection and plays the receiver, and a UDP socket
// that sends it datagrams.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "loopback_sockets.h"
#include "net/unique_fd.h"
#include "ports/netsource/net_source_port.h"
#include "pty_pair.h"
#include "support/eventually.h"

namespace {

using namespace std::chrono_literals;
using platform::net::UniqueFd;
using platform::ports::NetSourceOptions;
using platform::ports::NetSourcePort;
using platform::ports::PortResult;
using platform::ports::SerialPort;
using testing_support::BoundPort;
using testing_support::Eventually;
using testing_support::Loopback;
using Clock = std::chrono::steady_clock;

UniqueFd BoundSocket(int type) {
    UniqueFd fd(socket(AF_INET, type | SOCK_CLOEXEC, 0));
    // Port 0 lets the system choose a free number, which BoundPort reads back, so tests running
    // side by side do not collide.
    sockaddr_in address = Loopback(0);
    EXPECT_EQ(bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// A port number of this machine that nobody listens on: bound, never listened on.
class UnusedPort {
public:
    // Holding the bound socket keeps the number from being given to somebody else, and as it does
    // not listen, a connect to it is refused.
    UnusedPort() : fd_(BoundSocket(SOCK_STREAM)) {}
    uint16_t Port() const { return BoundPort(fd_.Get()); }

private:
    UniqueFd fd_;
};

// The values run from 0 to 255 and start over: byte 255 is 0xff, byte 256 is 0 again. A lost or
// swapped byte therefore breaks the sequence.
std::string Pattern(size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>(i % 256);
    }
    return bytes;
}

void SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // A send may take only part of the rest, so the loop goes on from what was taken.
        // MSG_NOSIGNAL turns a closed connection into an error return, where SIGPIPE would kill
        // the whole test program.
        ssize_t now = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // A failed assertion leaves this function alone; the calling test goes on.
        ASSERT_GT(now, 0) << "the port stopped taking the stream";
        sent += static_cast<size_t>(now);
    }
}

// Reads with the platform's "first byte, then what is there" rule until `count` bytes came
// or a read got nothing within its 2 s.
std::string ReadUpTo(SerialPort& port, size_t count, PortResult& last) {
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 2000, 0, 0};
    // These timeouts stay set on the port after the function returns.
    port.SetTimeouts(timeouts);
    std::string got;
    BYTE buffer[1000];
    while (got.size() < count) {
        // Asks for no more than is still missing, so bytes beyond `count` stay queued for a later
        // read. With 102400 wanted and 102000 read, the next read asks for 400, not 1000.
        last = port.Read(std::span<BYTE>(buffer, std::min(sizeof buffer, count - got.size())));
        // `last` tells the caller which it was: a success with 0 bytes is the timeout, a failure
        // the end of the source.
        if (!last.ok || last.bytes == 0) {
            break;
        }
        got.append(reinterpret_cast<const char*>(buffer), last.bytes);
    }
    return got;
}

DWORD WaitingBytes(SerialPort& port) {
    SERIAL_DEV_STATUS status{};
    // A failed status call must not look like an empty queue, so it gives a count no test expects.
    return port.GetStatus(status).ok ? status.ComStat.cbInQue : 0xFFFFFFFFu;
}

// A TCP server of the test's own that the port connects to, and the connection it accepted.
class TcpSourceTest : public testing::Test {
protected:
    void SetUp() override {
        // Listening comes before the open: the kernel then completes the port's connect from the
        // backlog, and this one thread can open first and accept afterwards.
        ASSERT_EQ(listen(listener.Get(), 4), 0);
        address = "127.0.0.1:" + std::to_string(BoundPort(listener.Get()));
        DWORD error = 0xdeadbeef;
        // Without an input wait: the end of the connection is final (see TcpReconnect for
        // the port that waits for its server).
        port = NetSourcePort::Open(
            "tcp:" + address, NetSourceOptions{{}, platform::kernel::InputWait{false, 0s}}, error);
        ASSERT_NE(port, nullptr) << "error " << error;
        pollfd entry{listener.Get(), POLLIN, 0};
        // Bounds the wait to 20 s; a bare accept would block for ever if no connection came.
        ASSERT_EQ(poll(&entry, 1, 20000), 1);
        server = UniqueFd(accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        ASSERT_TRUE(server.Valid());
    }

    // Members are destroyed in reverse order, so the port goes first, while the server's end of
    // the connection is still open.
    UniqueFd listener = BoundSocket(SOCK_STREAM);
    std::string address;
    UniqueFd server;
    std::unique_ptr<SerialPort> port;
};

TEST_F(TcpSourceTest, EveryByteValueArrivesInOrder) {
    // 256 * 400 is 102400 bytes, every value 400 times, and far more than one read of 1000 takes.
    const std::string stream = Pattern(256 * 400);
    // Sent from a second thread because a send can block once the buffers between the two ends are
    // full, and it is this thread that reads.
    std::thread sender([&] { SendAll(server.Get(), stream); });
    PortResult last;
    std::string got = ReadUpTo(*port, stream.size(), last);
    sender.join();
    ASSERT_EQ(got.size(), stream.size()) << "error " << last.error;
    // Compared inside EXPECT_TRUE so that a failure does not print both long binary strings.
    EXPECT_TRUE(got == stream) << "bytes changed or out of order";
}

TEST_F(TcpSourceTest, AReadThatReturnsAtOnceNeverWaitsAndGetsWhatCame) {
    COMMTIMEOUTS atOnce{MAXDWORD, 0, 0, 0, 0};
    ASSERT_TRUE(port->SetTimeouts(atOnce).ok);
    BYTE buffer[100];
    auto start = Clock::now();
    PortResult result = port->Read(buffer);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.bytes, 0u);
    // The limit is generous for a slow machine and still tells an immediate return from a wait.
    EXPECT_LT(Clock::now() - start, 1s);

    SendAll(server.Get(), "$GPGGA");
    // All 6 bytes have to be queued first: this read does not wait, and could otherwise return
    // only part of them.
    ASSERT_TRUE(Eventually([&] { return WaitingBytes(*port) == 6; }, 20s));
    result = port->Read(buffer);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), result.bytes), "$GPGGA");
}

TEST_F(TcpSourceTest, WaitOnMaskWakesWhenBytesArriveAndPurgeDropsThem) {
    ASSERT_TRUE(port->SetWaitMask(EV_RXCHAR).ok);
    // WaitOnMask blocks, so it runs on its own thread, and a failure is turned into a value that
    // cannot be mistaken for EV_RXCHAR.
    auto waiting = std::async(std::launch::async, [&] {
        DWORD events = 0;
        return port->WaitOnMask(events).ok ? events : 0xFFFFFFFFu;
    });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout) << "woke with no data";
    SendAll(server.Get(), "old");
    ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), static_cast<DWORD>(EV_RXCHAR));
    // The wake tells of bytes, not of how many. Without waiting for all 3, one that came after the
    // purge would be read ahead of "new".
    ASSERT_TRUE(Eventually([&] { return WaitingBytes(*port) == 3; }, 20s));

    ASSERT_TRUE(port->Purge(PURGE_RXCLEAR).ok);
    EXPECT_EQ(WaitingBytes(*port), 0u);
    SendAll(server.Get(), "new");
    PortResult last;
    EXPECT_EQ(ReadUpTo(*port, 3, last), "new");
}

TEST_F(TcpSourceTest, TheServerClosingHandsOverWhatCameThenFailsAsAnUnpluggedDevice) {
    SendAll(server.Get(), "last words");
    // Capturing starts before the close, as the port may report the end from the moment the
    // connection goes.
    testing::internal::CaptureStderr();
    server.Reset();
    PortResult last;
    // 100 bytes are asked for and 10 come, so the helper reads once more; that read meets the end
    // and leaves its error in `last`.
    EXPECT_EQ(ReadUpTo(*port, 100, last), "last words");
    EXPECT_FALSE(last.ok);
    EXPECT_EQ(last.error, static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
    DWORD modem = 0xdeadbeef;
    port->GetModemStatus(modem);
    // Every later call fails the same way; the end is reported once.
    BYTE buffer[10];
    EXPECT_EQ(port->Read(buffer).error, static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
    ASSERT_TRUE(port->SetWaitMask(EV_RXCHAR).ok);
    DWORD events = 0;
    EXPECT_EQ(port->WaitOnMask(events).error, static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
    std::string said = testing::internal::GetCapturedStderr();
    // The whole captured text is compared, so a second report from any of the failing calls above
    // would show.
    EXPECT_EQ(said, "forkline: tcp " + address + ": the server closed the connection\n");
    EXPECT_EQ(modem, 0u) << "no carrier once the connection is gone";
}

TEST_F(TcpSourceTest, TheServerClosingEndsABlockedWaitAndABlockedRead) {
    ASSERT_TRUE(port->SetWaitMask(EV_RXCHAR).ok);
    auto waiting = std::async(std::launch::async, [&] {
        DWORD events = 0;
        return port->WaitOnMask(events).error;
    });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    testing::internal::CaptureStderr();
    // Reset rather than closed: the failure of a connection, not its orderly end.
    linger abort{1, 0};
    // Lingering switched on with a time of zero makes the close send a reset, which the port sees
    // as "Connection reset by peer" and not as an end of stream.
    setsockopt(server.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    server.Reset();
    ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
    // All zeros means no timeout at all: the read can return early only because the connection is
    // gone.
    COMMTIMEOUTS forever{0, 0, 0, 0, 0};
    port->SetTimeouts(forever);
    BYTE buffer[10];
    EXPECT_EQ(port->Read(buffer).error, static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "forkline: tcp " + address + ": the connection failed: Connection reset by peer\n");
}

TEST_F(TcpSourceTest, CloseEndsABlockedReadAndABlockedWait) {
    COMMTIMEOUTS forever{0, 0, 0, 0, 0};
    // With no timeout and nothing sent, the close is the one thing that can end this read.
    port->SetTimeouts(forever);
    ASSERT_TRUE(port->SetWaitMask(EV_RXCHAR).ok);
    auto reading = std::async(std::launch::async, [&] {
        BYTE buffer[10];
        return port->Read(buffer).ok;
    });
    auto waiting = std::async(std::launch::async, [&] {
        DWORD events = 0;
        return port->WaitOnMask(events).ok;
    });
    // Shows that the read really is blocked; a read that had already returned would prove nothing
    // about the close.
    EXPECT_EQ(reading.wait_for(100ms), std::future_status::timeout);
    port->Close();
    // One Close has to release both calls, and each must report failure rather than a success with
    // nothing in it.
    ASSERT_EQ(reading.wait_for(20s), std::future_status::ready);
    ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(reading.get());
    EXPECT_FALSE(waiting.get());
}

TEST_F(TcpSourceTest, WritesReachTheServer) {
    // The length is given as 18 so that the literal's closing zero is not sent.
    PortResult result = port->Write(
        std::span<const BYTE>(reinterpret_cast<const BYTE*>("$PMTK220,1000*1F\r\n"), 18));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.bytes, 18u);
    std::string got(18, '\0');
    size_t have = 0;
    // TCP keeps no message boundaries, so the 18 bytes may come in pieces and are gathered until
    // complete.
    while (have < got.size()) {
        pollfd entry{server.Get(), POLLIN, 0};
        ASSERT_EQ(poll(&entry, 1, 20000), 1);
        ssize_t now = recv(server.Get(), got.data() + have, got.size() - have, 0);
        ASSERT_GT(now, 0);
        have += static_cast<size_t>(now);
    }
    EXPECT_EQ(got, "$PMTK220,1000*1F\r\n");
}

TEST_F(TcpSourceTest, AnyRateIsAcceptedAndChangesNothing) {
    for (DWORD rate : {110u, 4800u, 115200u, 256000u, 1000000u}) {
        DCB dcb{};
        ASSERT_TRUE(port->GetState(dcb).ok);
        // The state is read first and just the rate changed, so that the other fields go back as
        // the port gave them.
        dcb.BaudRate = rate;
        ASSERT_TRUE(port->SetState(dcb).ok) << rate;
        DCB back{};
        port->GetState(back);
        EXPECT_EQ(back.BaudRate, rate);
    }
    DCB bad{};
    port->GetState(bad);
    // Data bits run from 5 to 8, so 9 is invalid: settings are still checked, even where the
    // connection has no use for them.
    bad.ByteSize = 9;
    EXPECT_EQ(port->SetState(bad).error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    DWORD modem = 0;
    port->GetModemStatus(modem);
    // Tests the carrier's bit alone; the other bits may be either way.
    EXPECT_NE(modem & 0x0080u, 0u) << "a connection that is up shows its carrier";
    SendAll(server.Get(), "still flowing");
    PortResult last;
    EXPECT_EQ(ReadUpTo(*port, 13, last), "still flowing");
}

TEST(TcpSourceOpen, AServerThatCannotBeReachedIsRefusedWithTheAddressAndTheReason) {
    UnusedPort nobody;
    std::string address = "127.0.0.1:" + std::to_string(nobody.Port());
    testing::internal::CaptureStderr();
    DWORD error = 0xdeadbeef;
    // Nothing is listening on the number, so the refusal comes at once and no limit has to be
    // given.
    EXPECT_EQ(NetSourcePort::Open("tcp:" + address, error), nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "forkline: tcp " + address + ": cannot connect: Connection refused\n");
}

TEST(TcpSourceOpen, AServerNamedByItsHostNameIsReachedAtAnyOfItsAddresses) {
    // "localhost" may come as ::1 first, where nobody listens: the next address is tried.
    UniqueFd listener = BoundSocket(SOCK_STREAM);
    ASSERT_EQ(listen(listener.Get(), 4), 0);
    DWORD error = 0xdeadbeef;
    auto port =
        NetSourcePort::Open("tcp:localhost:" + std::to_string(BoundPort(listener.Get())), error);
    ASSERT_NE(port, nullptr) << "error " << error;
    DWORD modem = 0;
    port->GetModemStatus(modem);
    EXPECT_NE(modem, 0u);
}

TEST(TcpSourceOpen, AServerThatNeverAnswersIsGivenUpWithinTheLimit) {
    // A listener whose queue is full drops further connection requests unanswered.
    UniqueFd listener = BoundSocket(SOCK_STREAM);
    // Linux still queues a connection with a backlog of 0, so the connects below have to fill the
    // queue before the port tries.
    ASSERT_EQ(listen(listener.Get(), 0), 0);
    uint16_t number = BoundPort(listener.Get());
    std::vector<UniqueFd> fillers;
    for (int i = 0; i < 4; ++i) {
        // Nonblocking, because the connects that find the queue full get no answer and would hold
        // up the test.
        UniqueFd filler(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_in address = Loopback(number);
        connect(filler.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Kept until the end of the test: a filler that closed could let the port's request
        // through.
        fillers.push_back(std::move(filler));
    }
    std::string address = "127.0.0.1:" + std::to_string(number);
    testing::internal::CaptureStderr();
    DWORD error = 0xdeadbeef;
    auto start = Clock::now();
    EXPECT_EQ(NetSourcePort::Open("tcp:" + address, 300ms, error), nullptr);
    auto took = Clock::now() - start;
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_TIMEOUT));
    // Together with the error this shows that the limit was waited out, not that the connect
    // failed at once; 250 ms leaves some slack below the 300 ms.
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 20s);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "forkline: tcp " + address + ": cannot connect: no answer within 0.3 s\n");
}

// A UDP listener of the port's and a sender of the test's own.
class UdpSourceTest : public testing::Test {
protected:
    void SetUp() override {
        // A free port number: taken by a socket of ours, then let go for the port to bind.
        uint16_t number = BoundPort(BoundSocket(SOCK_DGRAM).Get());
        address = "127.0.0.1:" + std::to_string(number);
        DWORD error = 0xdeadbeef;
        // Only a number is given here, with no host, unlike the address the tests send to.
        port = NetSourcePort::Open("udp:" + std::to_string(number), error);
        ASSERT_NE(port, nullptr) << "error " << error;
        target = Loopback(number);
    }

    void Send(const std::string& datagram) {
        // A datagram is sent whole or not at all, so the result must be its full length; for an
        // empty one that is 0.
        ASSERT_EQ(sendto(sender.Get(), datagram.data(), datagram.size(), 0,
                         reinterpret_cast<sockaddr*>(&target), sizeof target),
                  static_cast<ssize_t>(datagram.size()));
    }

    UniqueFd sender = BoundSocket(SOCK_DGRAM);
    sockaddr_in target{};
    std::string address;
    std::unique_ptr<SerialPort> port;
};

TEST_F(UdpSourceTest, DatagramsArriveInOrderAndALargeOneWholeOverSeveralReads) {
    // 9000 bytes are nine times the helper's buffer, so a port that dropped the rest of a datagram
    // after a short read would fail here.
    const std::string large = Pattern(9000);
    Send("$GPGGA,1*00\r\n");
    Send(large);
    Send("$GPRMC,2*00\r\n");
    PortResult last;
    // The two sentences have 13 bytes each, hence 26, and 9026 in all.
    std::string got = ReadUpTo(*port, 26 + large.size(), last);
    EXPECT_TRUE(got == "$GPGGA,1*00\r\n" + large + "$GPRMC,2*00\r\n")
        << got.size() << " bytes, error " << last.error;
}

TEST_F(UdpSourceTest, WaitOnMaskWakesForADatagramAndPurgeDropsWhatCame) {
    ASSERT_TRUE(port->SetWaitMask(EV_RXCHAR).ok);
    auto waiting = std::async(std::launch::async, [&] {
        DWORD events = 0;
        return port->WaitOnMask(events).ok ? events : 0xFFFFFFFFu;
    });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout) << "woke with no data";
    // An empty datagram carries nothing and wakes nobody.
    Send("");
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout) << "woke for nothing";
    Send("old1");
    ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), static_cast<DWORD>(EV_RXCHAR));
    Send("old2");
    // "old1" and "old2" make 8 bytes; both must be queued before the purge, or the later one could
    // turn up in front of "new".
    ASSERT_TRUE(Eventually([&] { return WaitingBytes(*port) == 8; }, 20s));

    ASSERT_TRUE(port->Purge(PURGE_RXCLEAR).ok);
    EXPECT_EQ(WaitingBytes(*port), 0u);
    Send("new");
    PortResult last;
    EXPECT_EQ(ReadUpTo(*port, 3, last), "new");
    EXPECT_TRUE(port->Write(std::span<const BYTE>(reinterpret_cast<const BYTE*>("x"), 1)).ok)
        << "a listener takes and drops what is written";
}

TEST_F(UdpSourceTest, AnAddressAlreadyTakenIsRefusedWithTheAddressAndTheReason) {
    testing::internal::CaptureStderr();
    DWORD error = 0xdeadbeef;
    // The fixture's port already holds this number. It was opened by number alone and this one
    // names the host as well, yet the two still clash.
    EXPECT_EQ(NetSourcePort::Open("udp:" + address, error), nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_DEVICE_IN_USE));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "forkline: udp " + address + ": cannot listen: Address already in use\n");
}

} // namespace
