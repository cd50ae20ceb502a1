// An MQTT input port's subscription on a real broker: what the port reads, and how it
// waits for a broker that went away, as it waits for every lost input.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <arpa/inet.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "mqtt_broker.h"
#include "mqtt_peer.h"
#include "net/unique_fd.h"
#include "ports/mqttsource/mqtt_source.h"
#include "ports/mqttsource/mqtt_source_port.h"
#include "support/eventually.h"
#include "support/stderr_lines.h"

namespace {

using namespace std::chrono_literals;
using platform::kernel::InputWait;
using platform::net::UniqueFd;
using platform::ports::MqttSource;
using platform::ports::PortAddress;
using platform::ports::PortResult;
using platform::ports::SerialPort;
using testing_support::Eventually;
using testing_support::MqttBroker;
using testing_support::MqttPeer;
using testing_support::StderrLines;

// A plain TCP listener on the broker's loopback port: it takes a connection and never
// answers, as a broker that hangs does.
UniqueFd SilentListener(uint16_t port) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int on = 1;
    // The stopped broker's connections may still linger on this port; without the option the bind
    // could fail with the address in use.
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel completes handshakes into this backlog by itself, so a client's connect succeeds
    // and the silence starts after it.
    EXPECT_EQ(listen(fd.Get(), 4), 0);
    return fd;
}

// Each test gets its own broker, which it may stop and start at will. The helpers open either the
// bare source or the whole port on it, under the name COM2 that the expected stderr lines carry.
class MqttInput : public testing::Test {
protected:
    void SetUp() override {
        // A broker that reports a problem skips the test instead of failing it; a skip in SetUp
        // also keeps the test body from running.
        if (!broker_.Problem().empty()) {
            GTEST_SKIP() << broker_.Problem();
        }
    }

    platform::net::MqttUrl Url(const std::string& topic, uint16_t port = 0) {
        platform::net::MqttUrl url;
        // Port 0 stands for the fixture's broker; another number overrides it.
        url.broker = {"127.0.0.1", port != 0 ? port : broker_.Port()};
        url.topic = topic;
        return url;
    }

    std::string Device(const std::string& topic) {
        return "mqtt 127.0.0.1:" + std::to_string(broker_.Port()) + "/" + topic;
    }

    std::unique_ptr<MqttSource> OpenSource(const std::string& topic) {
        std::string why;
        auto source = MqttSource::Open("COM2", Url(topic), -1, false, why);
        // This records the failure but still hands the null on, so a test has to assert on the
        // source before using it.
        EXPECT_NE(source, nullptr) << why;
        return source;
    }

    // The port as the driver opens it, its reads returning at once.
    std::unique_ptr<SerialPort> OpenPort(const std::string& topic, InputWait wait) {
        DWORD error = 0xdeadbeef;
        const std::string url = "mqtt://127.0.0.1:" + std::to_string(broker_.Port()) + "/" + topic;
        std::unique_ptr<SerialPort> port =
            platform::ports::OpenMqttPort(PortAddress{url, "COM2"}, wait, error);
        EXPECT_NE(port, nullptr) << "error " << error;
        if (port) {
            // An interval of MAXDWORD with both other read values zero makes a read return at once
            // with what is queued, even if that is nothing. The tests poll with such reads, so one
            // that waited would stall them.
            COMMTIMEOUTS atOnce{MAXDWORD, 0, 0, 0, 0};
            EXPECT_TRUE(port->SetTimeouts(atOnce).ok);
        }
        return port;
    }

    // What the source has to read now; nothing once its stream has ended.
    static std::optional<std::string> Read(MqttSource& source) {
        std::string bytes(4096, '\0');
        std::optional<size_t> got =
            source.Take(std::span(reinterpret_cast<BYTE*>(bytes.data()), bytes.size()));
        if (!got) {
            // Kept apart from an empty string: empty means nothing has come yet, nullopt that the
            // stream is over.
            return std::nullopt;
        }
        bytes.resize(*got);
        return bytes;
    }

    static std::string Read(SerialPort& port, PortResult& result) {
        BYTE buffer[4096];
        result = port.Read(buffer);
        // A failed read gives an empty string too, so a caller that cares about the difference has
        // to look at `result`.
        return std::string(reinterpret_cast<char*>(buffer), result.ok ? result.bytes : 0);
    }

    static DWORD WaitingBytes(SerialPort& port) {
        SERIAL_DEV_STATUS status{};
        // A failed status call gives a count no test expects, so it cannot pass for an empty
        // queue.
        return port.GetStatus(status).ok ? status.ComStat.cbInQue : 0xFFFFFFFFu;
    }

    // Publishes `payload` until `read` has had it, with what it read along the way.
    static bool Arrives(const std::function<std::string()>& read, MqttPeer& publisher,
                        const std::string& payload) {
        // What was read is gathered across the rounds, so a payload split between two reads is
        // still found. As each round publishes again, the port may receive the payload more than
        // once.
        std::string got;
        return Eventually([&] {
            publisher.Publish(payload);
            std::this_thread::sleep_for(20ms);
            got += read();
            return got.find(payload) != std::string::npos;
        });
    }

    MqttBroker broker_;
};

TEST_F(MqttInput, ABrokerThatCannotBeReachedFailsTheOpenWithItsReason) {
    // Noted before the stop: the connect must go to the number the broker has just given up, where
    // it is refused.
    const uint16_t port = broker_.Port();
    broker_.Stop();
    std::string why;
    EXPECT_EQ(MqttSource::Open("COM2", Url("gps", port), -1, false, why), nullptr);
    EXPECT_EQ(why, "Connection refused");
}

TEST_F(MqttInput, ThePayloadsOfEveryMatchingTopicArriveInOrderAndNothingElse) {
    auto source = OpenSource("fleet/+/nmea");
    ASSERT_NE(source, nullptr);
    // The + stands for exactly one topic level, so fleet/boat1/nmea matches the subscription and
    // "elsewhere" does not.
    MqttPeer first(broker_.Port(), "fleet/boat1/nmea", MqttPeer::Role::Publisher);
    MqttPeer other(broker_.Port(), "elsewhere", MqttPeer::Role::Publisher);
    ASSERT_TRUE(Eventually([&] { return first.Ready() && other.Ready(); }));
    // The probe shows that messages get through before the counted ones start; a payload published
    // ahead of the subscription would be missing from the comparison.
    ASSERT_TRUE(Arrives([&] { return Read(*source).value_or(""); }, first, "$PING*00\r\n"));
    EXPECT_TRUE(source->Connected());

    std::string expected;
    for (int i = 0; i < 300; ++i) {
        // Binary payloads too: zeros and line ends are bytes like any other.
        std::string payload = "$GPTST," + std::to_string(i) + std::string("\0\n\xff", 3);
        // The tail above is built with its length, 3, because a plain C string would end at the
        // leading zero and lose all three bytes.
        expected += payload;
        first.Publish(payload);
        // Sent between the matching payloads, so that a leak would show up in the middle of the
        // compared text.
        other.Publish("not for this port");
    }
    std::string read;
    ASSERT_TRUE(Eventually([&] {
        read += Read(*source).value_or("");
        // Reading goes on until at least the expected size, not an exact one, so surplus bytes end
        // the loop and then fail the comparison.
        return read.size() >= expected.size();
    }));
    EXPECT_EQ(read, expected);
}

// What the port's wait for a lost source relies on: the end is told apart from bytes, with
// its reason, and what came before it is still handed over.
TEST_F(MqttInput, ALostBrokerEndsTheStreamAfterWhatCameBefore) {
    auto source = OpenSource("gps");
    ASSERT_NE(source, nullptr);
    MqttPeer publisher(broker_.Port(), "gps", MqttPeer::Role::Publisher);
    ASSERT_TRUE(Eventually([&] { return publisher.Ready(); }));
    publisher.Publish("$BEFORE*00\r\n");
    // "$BEFORE*00\r\n" is 12 bytes. Waiting for all of them makes sure they reached the source
    // before the broker is stopped.
    ASSERT_TRUE(Eventually([&] { return source->Waiting() == 12u; }));
    pollfd end = source->EndEvent();
    // A timeout of 0 only samples the event: with bytes queued and the broker up it must not be
    // signalled.
    EXPECT_EQ(poll(&end, 1, 0), 0) << "bytes are no end";

    broker_.Stop();
    end = source->EndEvent();
    ASSERT_EQ(poll(&end, 1, 20000), 1);
    EXPECT_FALSE(source->Connected());
    EXPECT_EQ(source->EndReason(), "the broker closed the connection");
    // The end is already known here, yet the first read still gets the queued bytes; the next one
    // reports the end.
    EXPECT_EQ(Read(*source), "$BEFORE*00\r\n");
    EXPECT_EQ(Read(*source), std::nullopt);
}

TEST_F(MqttInput, ALostBrokerIsWaitedForAndSubscribedToAgainWithWhatCameBeforeReadFirst) {
    auto port = OpenPort("gps", InputWait{});
    ASSERT_NE(port, nullptr);
    MqttPeer publisher(broker_.Port(), "gps", MqttPeer::Role::Publisher);
    ASSERT_TRUE(Eventually([&] { return publisher.Ready(); }));
    // Set up before the broker stops, so that the line about the loss is caught.
    StderrLines said;
    // Left unread while the broker goes: the program still reads it afterwards.
    publisher.Publish("$BEFORE*00\r\n");
    ASSERT_TRUE(Eventually([&] { return WaitingBytes(*port) == 12u; }));
    broker_.Stop();
    const std::string line = "forkline: COM2: " + Device("gps");
    ASSERT_TRUE(Eventually([&] {
        return said.Contains(line +
                             " is gone (the broker closed the connection); waiting for it\n");
    })) << said.Text();
    PortResult result;
    EXPECT_EQ(Read(*port, result), "$BEFORE*00\r\n");
    // The queue is now empty and the broker away: the read must come back empty and still count as
    // a success.
    EXPECT_EQ(Read(*port, result), "");
    EXPECT_TRUE(result.ok) << "a waiting port reads nothing, and fails nothing";
    DWORD modem = 0xdeadbeef;
    // The variable starts out nonzero, so the 0 checked next must have been written by this call.
    port->GetModemStatus(modem);
    EXPECT_EQ(modem, 0u) << "no carrier while the broker is away";

    ASSERT_TRUE(broker_.Start());
    ASSERT_TRUE(Eventually([&] { return said.Contains(line + " is back\n"); })) << said.Text();
    // The publisher is the same object as before the loss, so it too has to be ready again before
    // its payloads can arrive.
    ASSERT_TRUE(Eventually([&] { return publisher.Ready(); }));
    EXPECT_TRUE(Arrives([&] { return Read(*port, result); }, publisher, "$AGAIN*00\r\n"));
}

TEST_F(MqttInput, ABrokerAwayLongerThanTheInputWaitFailsTheReadsWithItsLines) {
    const struct {
        const char* what;
        InputWait wait;
        std::vector<std::string> lines; // after "forkline: COM2: mqtt 127.0.0.1:PORT/gps"
        const char* unsaid;
    } cases[] = {
        {"at once", InputWait{false, 0s}, {": the broker closed the connection\n"}, "is gone"},
        {"after a second",
         InputWait{false, 1s},
         {" is gone (the broker closed the connection); waiting for it for 1 s\n",
          " did not come back within 1 s\n"},
         "is back"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        // The round before left the broker stopped, and the port can only be opened while it runs.
        ASSERT_TRUE(broker_.Start());
        auto port = OpenPort("gps", entry.wait);
        ASSERT_NE(port, nullptr);
        StderrLines said;
        broker_.Stop();
        PortResult result;
        // Until the wait is over a read succeeds with no bytes, so it is repeated until one fails.
        ASSERT_TRUE(Eventually([&] {
            Read(*port, result);
            return !result.ok;
        }));
        EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
        for (const std::string& line : entry.lines) {
            // Looked up without waiting: the lines have to be out by the time a read fails.
            EXPECT_TRUE(said.Contains("forkline: COM2: " + Device("gps") + line)) << said.Text();
        }
        EXPECT_FALSE(said.Contains(entry.unsaid)) << said.Text();
    }
}

TEST_F(MqttInput, ClosingThePortEndsASubscriptionThatGetsNoAnswer) {
    auto port = OpenPort("gps", InputWait{});
    ASSERT_NE(port, nullptr);
    StderrLines said;
    broker_.Stop();
    ASSERT_TRUE(Eventually([&] { return said.Contains("is gone"); })) << said.Text();
    // The listener takes over the number the broker gave up, so the port's next try reaches it
    // instead of being refused.
    UniqueFd hanging = SilentListener(broker_.Port());
    pollfd entry{hanging.Get(), POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, 20000), 1) << "not tried again";
    // The accepted connection is held open to the end of the test. Closing it would end the try by
    // itself, and the close would have nothing to interrupt.
    UniqueFd tried(accept4(hanging.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    const auto triedAt = std::chrono::steady_clock::now();
    // Run on a second thread so that the time it takes can be bounded here; called directly, a
    // close that hangs would hang the test.
    auto closing = std::async(std::launch::async, [&] {
        port->Close();
        port.reset();
    });
    // Left to itself the try would hold the close until the broker's connect limit.
    EXPECT_EQ(closing.wait_until(triedAt + platform::net::MqttClient::ConnectLimit / 2),
              std::future_status::ready)
        << "the try held the close";
}

} // namespace
