// What an MQTT input port reads: the payloads of every message on its topic (or topic
// filter), in order of arrival, received by a subscription on a thread of its own. The
// subscription is made when the port is opened (at START); a broker that goes away mid-run
// is waited for and subscribed to again by itself, while reads find nothing, until
// FORKLINE_INPUT_WAIT ends the wait and with it the stream. The status board's line
// "input.COMn" says whether the port is open or waiting, and why.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hostio/event_fd.h"
#include "net/mqtt/mqtt_client.h"
#include "ports/netsource/net_source.h"

namespace platform::ports {

class MqttSource final : public NetSource, private net::MqttClient::Listener {
public:
    using Clock = std::chrono::steady_clock;
    // What arrived and was not read yet, at most: a quarter of a second of a fast stream
    // beyond anything a serial receiver sends.
    static constexpr size_t ReceiveQueueBytes = 256 * 1024;

    // Connects and subscribes within the client's connect limit; null with `why` when the
    // broker cannot be reached, refuses the client or the subscription. `port` is "COM2".
    static std::unique_ptr<MqttSource> Open(std::string port, const net::MqttUrl& url,
                                            std::string& why);
    // Leaves the broker; the port's status line goes.
    ~MqttSource() override;
    MqttSource(const MqttSource&) = delete;
    MqttSource& operator=(const MqttSource&) = delete;

    // Readable while bytes wait, and once the stream has ended.
    int Fd() const override { return readable_.Fd(); }
    std::optional<size_t> Take(std::span<BYTE> buffer) override;
    std::optional<size_t> Waiting() override;
    void Discard() override;
    // A subscriber has nobody to send to: what the caller writes is taken and dropped.
    std::optional<size_t> Send(std::span<const BYTE> bytes) override { return bytes.size(); }
    bool Connected() const override;

private:
    MqttSource(std::string port, const net::MqttUrl& url);

    // Until subscribed, failed, or the connect limit passed; on the caller's thread.
    bool Subscribe(std::string& why);
    void Run();
    int WaitMilliseconds(Clock::time_point now) const;
    void Lost(const std::string& why, Clock::time_point now);
    void TryAgain(Clock::time_point now);
    // With lock_ held: keeps the descriptor readable exactly while Take has something to say.
    void UpdateReadable();

    void ConnectionMade() override;
    void Received(std::span<const uint8_t> payload) override;
    void Subscribed(bool granted) override;

    const std::string port_;
    const net::MqttUrl url_;
    const std::string device_; // "mqtt 127.0.0.1:1883/gps"
    const std::optional<std::chrono::seconds> waitLimit_;
    std::unique_ptr<net::MqttClient> client_;
    hostio::EventFd stop_;

    mutable std::mutex lock_; // guards everything down to the thread's own
    hostio::EventFd readable_;
    bool signalled_ = false;
    std::vector<uint8_t> received_;
    size_t readFrom_ = 0;
    bool subscribed_ = false;
    bool ended_ = false;
    uint64_t overrun_ = 0; // bytes that found the queue full, not yet said

    // The thread's own (and the opener's, before the thread starts).
    std::optional<bool> granted_;
    std::optional<Clock::time_point> lostAt_;
    Clock::time_point nextAttempt_;
    std::chrono::seconds pause_{1};
    Clock::time_point nextOverrunReport_;
    std::thread thread_;
};

} // namespace platform::ports
