// A TCP source whose server goes away: the port waits for it and connects again after a
// growing pause, as a receiver that serves NMEA over TCP (or another Forkline) restarts.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loopback_sockets.h"
#include "net/unique_fd.h"
#include "ports/netsource/net_source_port.h"
#include "support/eventually.h"
#include "support/stderr_lines.h"

namespace {

using namespace std::chrono_literals;
using platform::kernel::InputWait;
using platform::net::UniqueFd;
using platform::ports::NetSourceOptions;
using platform::ports::NetSourcePort;
using platform::ports::PortResult;
using platform::ports::SerialPort;
using testing_support::BoundPort;
using testing_support::Eventually;
using testing_support::Loopback;
using testing_support::StderrLines;

// A listener on `port` (0: any free one) that a restarted server may bind again at once.
UniqueFd Listener(uint16_t port, int backlog = 4) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int on = 1;
    // Has to come before bind. The server side closes first in these tests, so its old connection
    // can linger in TIME_WAIT and would otherwise make bind fail with EADDRINUSE.
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = Loopback(port);
    EXPECT_EQ(bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd.Get(), backlog), 0);
    return fd;
}

// Waits up to 20 s and returns an invalid descriptor when nobody connects, so a test fails at its
// Valid() check and does not hang in accept4.
UniqueFd Accept(int listener) {
    pollfd entry{listener, POLLIN, 0};
    if (poll(&entry, 1, 20000) != 1) {
        return UniqueFd();
    }
    return UniqueFd(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

// Whether a socket of this machine other than `others` (their local ports) is trying to
// connect to loopback `port` (SYN_SENT).
bool ConnectingTo(uint16_t port, const std::set<uint16_t>& others) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // The first row holds the column titles.
    std::getline(table, line);
    char wanted[16];
    snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const uint16_t localPort =
            static_cast<uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
        if (remote == wanted && state == "02" && others.count(localPort) == 0) {
            return true;
        }
    }
    return false;
}

class TcpReconnect : public testing::Test {
protected:
    // Connects the port to the listener, then takes the server's end. One thread can do both in
    // turn, since the kernel completes the connection from the listen queue before Accept is
    // called.
    void Open(InputWait wait, std::chrono::milliseconds connectLimit = 5s) {
        number = BoundPort(listener.Get());
        name = "tcp 127.0.0.1:" + std::to_string(number);
        DWORD error = 0xdeadbeef;
        port = NetSourcePort::Open("tcp:127.0.0.1:" + std::to_string(number),
                                   NetSourceOptions{"COM2", wait, connectLimit}, error);
        ASSERT_NE(port, nullptr) << "error " << error;
        server = Accept(listener.Get());
        ASSERT_TRUE(server.Valid());
        // With MAXDWORD as the interval and zero totals a read returns at once with what is there,
        // even nothing, so the tests can poll.
        COMMTIMEOUTS atOnce{MAXDWORD, 0, 0, 0, 0};
        ASSERT_TRUE(port->SetTimeouts(atOnce).ok);
    }

    // The server goes: its connection and its listener are closed.
    void StopServer() {
        // Both must go: with the listener still open, the port could connect again at once.
        server.Reset();
        listener.Reset();
    }

    void Send(const std::string& bytes) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would end the
        // whole test program.
        ASSERT_EQ(send(server.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

    // A failed read and a good one without data both give an empty string; only result.ok tells
    // them apart.
    std::string Read(PortResult& result) {
        BYTE buffer[100];
        result = port->Read(buffer);
        return std::string(reinterpret_cast<char*>(buffer), result.ok ? result.bytes : 0);
    }

    // Gathers the pieces, since TCP may deliver "before" as "bef" and "ore". Bytes that arrive
    // along with the wanted text are used up too.
    bool ReadsUntil(const std::string& wanted) {
        std::string received;
        return Eventually([&] {
            PortResult result;
            received += Read(result);
            return result.ok && received.find(wanted) != std::string::npos;
        });
    }

    std::string Line(const std::string& what) const {
        return "forkline: COM2: " + name + " " + what + "\n";
    }

    UniqueFd listener = Listener(0);
    // Outlives the listener, so that a restarted server can bind the same port.
    uint16_t number = 0;
    std::string name;
    UniqueFd server;
    // Declared last and so destroyed first, while the server's sockets are still open.
    std::unique_ptr<SerialPort> port;
};

TEST_F(TcpReconnect, AServerThatRestartsIsConnectedAgainAndTheStreamGoesOn) {
    Open(InputWait{});
    StderrLines said;
    // The captured text spans both rounds, so a count equal to the round means exactly one line
    // for each loss and each return.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        Send("$GPGGA,before");
        ASSERT_TRUE(ReadsUntil("before"));
        Send("last");
        StopServer();
        // Waits for the report before reading, so the test proves that "last" survives the port's
        // noticing the end.
        ASSERT_TRUE(Eventually([&] {
            return said.Count(Line("is gone (the server closed the connection); waiting for it")) ==
                   static_cast<size_t>(round);
        })) << said.Text();
        // What came before the end is read first; then the port is a line with nothing on it.
        PortResult result;
        EXPECT_EQ(Read(result), "last");
        EXPECT_EQ(Read(result), "");
        EXPECT_TRUE(result.ok);
        // Starts non-zero, so a status that is never written cannot pass as "no carrier".
        DWORD modem = 0xdeadbeef;
        port->GetModemStatus(modem);
        EXPECT_EQ(modem, 0u) << "no carrier while the server is away";

        listener = Listener(number);
        server = Accept(listener.Get());
        ASSERT_TRUE(server.Valid()) << "not connected again";
        ASSERT_TRUE(Eventually([&] {
            return said.Count(Line("is back")) == static_cast<size_t>(round);
        })) << said.Text();
        Send("$GPRMC,after");
        EXPECT_TRUE(ReadsUntil("after"));
    }
}

TEST_F(TcpReconnect, ABoundedWaitFailsTheReadsOnceItIsOver) {
    Open(InputWait{false, 2s});
    StderrLines said;
    StopServer();
    PortResult result;
    // Reads during the wait succeed with no data, so the loop runs until the first one that fails
    // and leaves its error in result.
    ASSERT_TRUE(Eventually([&] {
        Read(result);
        return !result.ok;
    }));
    EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
    EXPECT_TRUE(
        said.Contains(Line("is gone (the server closed the connection); waiting for it for 2 s")))
        << said.Text();
    EXPECT_TRUE(said.Contains(Line("did not come back within 2 s"))) << said.Text();
}

TEST_F(TcpReconnect, ClosingThePortEndsAConnectThatGetsNoAnswer) {
    // The connect limit is far above the 20 s allowed for closing, so the close cannot pass just
    // because the connect timed out by itself.
    Open(InputWait{}, 60s);
    StderrLines said;
    StopServer();
    // A listener whose queue is full leaves the next connect unanswered.
    listener = Listener(number, 0);
    // Holds the sockets open; a filler that closed would no longer keep the queue full.
    std::vector<UniqueFd> fillers;
    std::set<uint16_t> fillerPorts;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because connects beyond the queue get no answer and would hold up the test
        // itself.
        UniqueFd filler(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_in address = Loopback(number);
        connect(filler.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The local port is assigned by connect, so it can be read only after that call.
        fillerPorts.insert(BoundPort(filler.Get()));
        fillers.push_back(std::move(filler));
    }
    ASSERT_TRUE(Eventually([&] { return said.Contains(name + " is gone"); }));
    // The fillers beyond the queue keep trying too: the port's is the other one.
    ASSERT_TRUE(Eventually([&] { return ConnectingTo(number, fillerPorts); }));
    // Closing runs on its own thread so that the test can put a limit on it.
    auto closing = std::async(std::launch::async, [&] {
        port->Close();
        port.reset();
    });
    // If this fails, the future's destructor still waits for the thread, so the failure is
    // recorded before any further delay.
    EXPECT_EQ(closing.wait_for(20s), std::future_status::ready) << "the connect held the close";
}

} // namespace
