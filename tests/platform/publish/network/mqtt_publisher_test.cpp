// A published port's publisher on a real broker: what a subscriber gets, and what a broker
// that stops reading or goes away costs the port (nothing but the broker's own messages).
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mqtt_broker.h"
#include "mqtt_peer.h"
#include "publish/network/mqtt_publisher.h"
#include "support/eventually.h"

namespace {

using namespace std::chrono_literals;
using platform::publish::MqttPublisher;
using testing_support::Eventually;
using testing_support::MqttBroker;
using testing_support::MqttPeer;

constexpr char Topic[] = "boat/gps";
const std::string Ping = "$PING*00\r\n";

std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string Sentence(int number) {
    std::string body = "GPTST," + std::to_string(number) + ",";
    body.resize(30 + number % 40, 'x');
    return "$" + body + "*00\r\n";
}

class MqttPublishing : public testing::Test {
protected:
    void SetUp() override {
        if (!broker_.Problem().empty()) {
            GTEST_SKIP() << broker_.Problem();
        }
        url_.broker = {"127.0.0.1", broker_.Port()};
        url_.topic = Topic;
    }

    std::unique_ptr<MqttPublisher> Open() {
        std::string why;
        auto publisher = MqttPublisher::Open("COM5", url_, {}, why);
        EXPECT_NE(publisher, nullptr) << why;
        return publisher;
    }

    // Pings until one reaches the subscriber: both ends are connected then.
    bool Connected(MqttPublisher& publisher, MqttPeer& subscriber) {
        return Eventually([&] {
            publisher.Deliver(Bytes(Ping));
            std::this_thread::sleep_for(10ms);
            return !subscriber.Messages().empty();
        });
    }

    static std::vector<std::string> WithoutPings(const std::vector<std::string>& messages) {
        std::vector<std::string> kept;
        for (const std::string& message : messages) {
            if (message != Ping) {
                kept.push_back(message);
            }
        }
        return kept;
    }

    MqttBroker broker_;
    platform::net::MqttUrl url_;
};

TEST_F(MqttPublishing, EverySentenceArrivesWholeOneAMessageAndNothingOfACutOne) {
    MqttPeer subscriber(broker_.Port(), Topic, MqttPeer::Role::Subscriber);
    ASSERT_TRUE(Eventually([&] { return subscriber.Ready(); }));
    auto publisher = Open();
    ASSERT_TRUE(publisher && Connected(*publisher, subscriber));

    std::vector<std::string> sentences;
    std::string stream;
    for (int i = 0; i < 500; ++i) {
        sentences.push_back(Sentence(i));
        stream += sentences.back();
    }
    const std::string cut = "$GPTST,cut by the end of the run";
    // In the relay's pieces, which cut sentences anywhere, from a thread of the session's.
    std::thread session([&] {
        for (size_t at = 0; at < stream.size(); at += 100) {
            publisher->Deliver(Bytes(stream.substr(at, 100)));
        }
        publisher->Deliver(Bytes(cut));
    });
    session.join();
    publisher->EndOfStream();
    publisher->Deliver(Bytes(",the rest of it*00\r\n" + Sentence(500)));
    sentences.push_back(Sentence(500));
    ASSERT_TRUE(Eventually([&] { return WithoutPings(subscriber.Messages()).size() >= 501; }));
    EXPECT_EQ(WithoutPings(subscriber.Messages()), sentences);
}

TEST_F(MqttPublishing, ABrokerThatStopsReadingCostsTheCallerNothingAndLosesItsOldest) {
    MqttPeer subscriber(broker_.Port(), Topic, MqttPeer::Role::Subscriber);
    ASSERT_TRUE(Eventually([&] { return subscriber.Ready(); }));
    auto publisher = Open();
    ASSERT_TRUE(publisher && Connected(*publisher, subscriber));
    testing::internal::CaptureStderr();
    broker_.Pause();
    // Far more than the largest queue and every socket queue on the way hold, in pieces
    // as large as a session's: Deliver never waits.
    int last = 0;
    for (size_t delivered = 0; delivered < MqttPublisher::LargestQueueBytes * 5 / 4;) {
        std::string piece;
        while (piece.size() < 64 * 1024) {
            piece += Sentence(last++);
        }
        publisher->Deliver(Bytes(piece));
        delivered += piece.size();
    }
    broker_.Resume();
    // Again until it comes: a subscriber whose keep-alive ran out while the broker was
    // stopped is subscribed again only now.
    ASSERT_TRUE(Eventually([&] {
        publisher->Deliver(Bytes(Sentence(last)));
        std::this_thread::sleep_for(20ms);
        const auto messages = subscriber.Messages();
        return !messages.empty() && messages.back() == Sentence(last);
    }, 60s));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("COM5 to mqtt 127.0.0.1:" + std::to_string(broker_.Port()) + "/boat/gps: "),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(" bytes dropped, the oldest first"), std::string::npos) << said;
    // What came is whole sentences, in order, with the oldest missing.
    std::vector<std::string> got = WithoutPings(subscriber.Messages());
    EXPECT_LT(got.size(), static_cast<size_t>(last));
    int previous = -1;
    for (const std::string& message : got) {
        const int number = std::stoi(message.substr(7));
        ASSERT_EQ(message, Sentence(number));
        ASSERT_GE(number, previous) << "out of order";
        previous = number;
    }
}

TEST_F(MqttPublishing, AStreamFasterThanAnyLineGetsAQueueOfTwoSecondsOfItsRate) {
    MqttPeer subscriber(broker_.Port(), Topic, MqttPeer::Role::Subscriber);
    ASSERT_TRUE(Eventually([&] { return subscriber.Ready(); }));
    auto publisher = Open();
    ASSERT_TRUE(publisher && Connected(*publisher, subscriber));
    testing::internal::CaptureStderr();
    broker_.Pause();
    // Sixteen times what a serial line's queue holds, in a moment: a stream that fast is
    // held for its own 2 s, so a broker that catches up within them loses nothing of it.
    std::vector<std::string> sentences;
    for (size_t delivered = 0; delivered < 16 * MqttPublisher::QueueBytes;) {
        sentences.push_back(Sentence(static_cast<int>(sentences.size())));
        publisher->Deliver(Bytes(sentences.back()));
        delivered += sentences.back().size();
    }
    broker_.Resume();
    ASSERT_TRUE(Eventually(
        [&] { return WithoutPings(subscriber.Messages()).size() >= sentences.size(); }, 60s));
    EXPECT_EQ(WithoutPings(subscriber.Messages()), sentences);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("dropped"), std::string::npos);
}

TEST_F(MqttPublishing, ALostBrokerIsConnectedToAgainByItself) {
    auto publisher = Open();
    ASSERT_NE(publisher, nullptr);
    {
        MqttPeer subscriber(broker_.Port(), Topic, MqttPeer::Role::Subscriber);
        ASSERT_TRUE(Eventually([&] { return subscriber.Ready(); }));
        ASSERT_TRUE(Connected(*publisher, subscriber));
    }
    testing::internal::CaptureStderr();
    broker_.Stop();
    ASSERT_TRUE(broker_.Start());
    MqttPeer subscriber(broker_.Port(), Topic, MqttPeer::Role::Subscriber);
    ASSERT_TRUE(Eventually([&] { return subscriber.Ready(); }));
    EXPECT_TRUE(Connected(*publisher, subscriber));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("the connection to the broker is lost: the broker closed the "
                        "connection; trying again in 1 s"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("connected to the broker again"), std::string::npos) << said;
}

} // namespace
