// An MQTT input port's subscription on a real broker: what the port reads, and how it
// waits for a broker that went away.
#include <poll.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "mqtt_broker.h"
#include "mqtt_peer.h"
#include "ports/mqttsource/mqtt_source.h"
#include "support/eventually.h"

namespace {

using namespace std::chrono_literals;
using platform::ports::MqttSource;
using testing_support::Eventually;
using testing_support::MqttBroker;
using testing_support::MqttPeer;

class MqttInput : public testing::Test {
protected:
    void SetUp() override {
        if (!broker_.Problem().empty()) {
            GTEST_SKIP() << broker_.Problem();
        }
    }
    void TearDown() override { unsetenv("FORKLINE_INPUT_WAIT"); }

    platform::net::MqttUrl Url(const std::string& topic, uint16_t port = 0) {
        platform::net::MqttUrl url;
        url.broker = {"127.0.0.1", port != 0 ? port : broker_.Port()};
        url.topic = topic;
        return url;
    }

    std::unique_ptr<MqttSource> Open(const std::string& topic) {
        std::string why;
        auto source = MqttSource::Open("COM2", Url(topic), why);
        EXPECT_NE(source, nullptr) << why;
        return source;
    }

    // What the port has to read now; nothing once its stream has ended.
    static std::optional<std::string> Read(MqttSource& source) {
        std::string bytes(4096, '\0');
        std::optional<size_t> got =
            source.Take(std::span(reinterpret_cast<BYTE*>(bytes.data()), bytes.size()));
        if (!got) {
            return std::nullopt;
        }
        bytes.resize(*got);
        return bytes;
    }

    // Publishes `payload` until the port has read it, then what it read with it.
    static bool Arrives(MqttSource& source, MqttPeer& publisher, const std::string& payload) {
        std::string read;
        return Eventually([&] {
            publisher.Publish(payload);
            std::this_thread::sleep_for(20ms);
            read += Read(source).value_or("");
            return read.find(payload) != std::string::npos;
        });
    }

    MqttBroker broker_;
};

TEST_F(MqttInput, ABrokerThatCannotBeReachedFailsTheOpenWithItsReason) {
    const uint16_t port = broker_.Port();
    broker_.Stop();
    std::string why;
    EXPECT_EQ(MqttSource::Open("COM2", Url("gps", port), why), nullptr);
    EXPECT_EQ(why, "Connection refused");
}

TEST_F(MqttInput, ThePayloadsOfEveryMatchingTopicArriveInOrderAndNothingElse) {
    auto source = Open("fleet/+/nmea");
    ASSERT_NE(source, nullptr);
    MqttPeer first(broker_.Port(), "fleet/boat1/nmea", MqttPeer::Role::Publisher);
    MqttPeer other(broker_.Port(), "elsewhere", MqttPeer::Role::Publisher);
    ASSERT_TRUE(Eventually([&] { return first.Ready() && other.Ready(); }));
    ASSERT_TRUE(Arrives(*source, first, "$PING*00\r\n"));
    EXPECT_TRUE(source->Connected());

    std::string expected;
    for (int i = 0; i < 300; ++i) {
        // Binary payloads too: zeros and line ends are bytes like any other.
        std::string payload = "$GPTST," + std::to_string(i) + std::string("\0\n\xff", 3);
        expected += payload;
        first.Publish(payload);
        other.Publish("not for this port");
    }
    std::string read;
    ASSERT_TRUE(Eventually([&] {
        read += Read(*source).value_or("");
        return read.size() >= expected.size();
    }));
    EXPECT_EQ(read, expected);
}

TEST_F(MqttInput, ALostBrokerIsWaitedForAndSubscribedToAgain) {
    auto source = Open("gps");
    ASSERT_NE(source, nullptr);
    testing::internal::CaptureStderr();
    broker_.Stop();
    ASSERT_TRUE(Eventually([&] { return !source->Connected(); }));
    EXPECT_EQ(Read(*source), "") << "a waiting port reads nothing, and fails nothing";
    ASSERT_TRUE(broker_.Start());
    MqttPeer publisher(broker_.Port(), "gps", MqttPeer::Role::Publisher);
    ASSERT_TRUE(Eventually([&] { return publisher.Ready(); }));
    EXPECT_TRUE(Arrives(*source, publisher, "$AGAIN*00\r\n"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("forkline: COM2: mqtt 127.0.0.1:" + std::to_string(broker_.Port()) +
                        "/gps is gone (the broker closed the connection); waiting for it"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("is back"), std::string::npos) << said;
}

TEST_F(MqttInput, TheStreamEndsWhenTheBrokerStaysAwayLongerThanTheInputWait) {
    setenv("FORKLINE_INPUT_WAIT", "1", 1);
    auto source = Open("gps");
    ASSERT_NE(source, nullptr);
    testing::internal::CaptureStderr();
    broker_.Stop();
    // The port's descriptor turns readable with the end, so a blocked read wakes for it.
    pollfd entry{source->Fd(), POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, 20000), 1);
    EXPECT_EQ(Read(*source), std::nullopt);
    EXPECT_EQ(source->Waiting(), std::nullopt);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("waiting for it for 1 s"), std::string::npos) << said;
    EXPECT_NE(said.find("did not come back within 1 s"), std::string::npos)
        << said;
}

} // namespace
