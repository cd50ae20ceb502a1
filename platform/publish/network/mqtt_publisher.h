// One published port published to an MQTT broker, on a thread of its own: the port's stream
// is cut into messages of whole sentences (see SentenceFraming) and queued; the thread hands
// them to the broker as fast as it takes them. The queue holds about 2 s of the stream: when
// the broker is slow or gone the oldest messages are dropped, said on standard error once a
// second, and nothing upstream waits, so the relay and the port's other clients lose
// nothing. The connection is made at once and kept for the program's life; a
// lost one is made again after a pause that grows to 30 s, said on standard error. The
// status board's line "mqtt.COMn" tells the connection's state and what was dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "hostio/event_fd.h"
#include "net/mqtt/mqtt_client.h"
#include "net/reconnect_pause.h"
#include "publish/network/message_ring.h"
#include "publish/network/sentence_framing.h"

namespace platform::publish {

class MqttPublisher final : private net::MqttClient::Listener {
public:
    using Clock = std::chrono::steady_clock;
    // The queue holds at least 2 s of 256000 bit/s, the fastest line rate the program
    // offers; a port fed faster (a stream that is no serial line's) gets 2 s of the rate it
    // had in the last second, up to LargestQueueBytes.
    static constexpr size_t QueueBytes = 64 * 1024;
    static constexpr size_t LargestQueueBytes = 16 * 1024 * 1024;
    // A message larger than a sentence is a piece of a stream that is not NMEA text.
    static constexpr size_t LargestMessage = 4096;

    // `port` is "COM5". Null with `why` when the client cannot be made.
    static std::unique_ptr<MqttPublisher> Open(std::string port, const net::MqttUrl& url,
                                               const net::MqttSecurity& security, std::string& why);
    // Stops the thread and leaves the broker.
    ~MqttPublisher() override;
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // From the port's session: never blocks.
    void Deliver(std::span<const uint8_t> bytes);
    // The run is over: the unfinished sentence is dropped.
    void EndOfStream();

private:
    MqttPublisher(std::string port, const net::MqttUrl& url);

    void Run();
    // Poll timeout: the client's, the next attempt's or the next drop report's, soonest.
    int WaitMilliseconds(Clock::time_point now) const;
    void TryConnecting(Clock::time_point now);
    void ConnectionEnded(const std::string& why, Clock::time_point now);
    void SendQueued();
    void ReportDrops(Clock::time_point now);
    void ShowStatus();
    // With lock_ held; counts what the queue dropped for it.
    void Queue(std::span<const uint8_t> message);
    // With lock_ held: sizes the queue for the stream's rate, `bytes` more having come now.
    void FollowRate(size_t bytes, Clock::time_point now);

    void ConnectionMade() override;
    void Published() override;

    const std::string port_; // "COM5"
    const net::MqttUrl url_;
    const std::string what_; // "COM5 to mqtt 127.0.0.1:1883/gps"
    std::unique_ptr<net::MqttClient> client_;
    hostio::EventFd stop_;
    hostio::EventFd wake_;

    std::mutex lock_; // guards the framing and the queue
    SentenceFraming framing_{LargestMessage, SentenceFraming::Packing::OneSentence};
    MessageRing queue_{QueueBytes};
    Clock::time_point secondStarted_;
    uint64_t bytesThisSecond_ = 0;
    uint64_t bytesLastSecond_ = 0;
    std::atomic<uint64_t> droppedBytes_{0};

    // The thread's own.
    std::vector<uint8_t> sending_;
    // The sizes of the messages handed to the client and not yet gone to the broker.
    std::deque<size_t> inFlightSizes_;
    uint64_t reportedDrops_ = 0;
    Clock::time_point nextReport_;
    Clock::time_point nextAttempt_;
    net::ReconnectPause pause_;
    bool connected_ = false;
    bool failing_ = false; // connections have failed since the last that held
    std::string lastReason_;
    std::string shownStatus_;
    std::thread thread_;
};

} // namespace platform::publish
