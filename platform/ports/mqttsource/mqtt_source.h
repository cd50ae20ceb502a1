// What an MQTT input port reads: the payloads of every message on its topic (or topic
// filter), in order of arrival, received by one subscription that a thread of its own
// services. A lost broker ends the stream, with what arrived before still handed over
// first; the port waits for the broker and subscribes again as it waits for every lost
// network source (see NetSourcePort).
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

    // Connects and subscribes within the client's connect limit, or until `abortFd` (when
    // not -1) turns readable; null with `why` when the broker cannot be reached, refuses the
    // client or the subscription. `port` ("COM2") names the port in the client id and in
    // its lines; `reportEnd` says the stream's end on standard error, for a port that does
    // not wait for the broker and so says nothing of it itself.
    static std::unique_ptr<MqttSource> Open(std::string port, const net::MqttUrl& url, int abortFd,
                                            bool reportEnd, std::string& why);
    // Leaves the broker.
    ~MqttSource() override;
    MqttSource(const MqttSource&) = delete;
    MqttSource& operator=(const MqttSource&) = delete;

    // Readable while bytes wait, and once the stream has ended.
    int Fd() const override { return readable_.Fd(); }
    // Readable once the stream has ended.
    pollfd EndEvent() const override { return {endSignal_.Fd(), POLLIN, 0}; }
    std::optional<size_t> Take(std::span<BYTE> buffer) override;
    std::optional<size_t> Waiting() override;
    void Discard() override;
    // A subscriber has nobody to send to: what the caller writes is taken and dropped.
    std::optional<size_t> Send(std::span<const BYTE> bytes) override { return bytes.size(); }
    bool Connected() const override;
    // "the broker closed the connection", "the broker stopped answering".
    std::string EndReason() const override;

private:
    MqttSource(std::string port, const net::MqttUrl& url, bool reportEnd);

    // Until subscribed, failed, aborted, or the connect limit passed; on the opener's thread.
    bool Subscribe(int abortFd, std::string& why);
    void Run();
    int WaitMilliseconds(Clock::time_point now) const;
    // The stream ends for `why`: the readers and the port's watch are woken.
    void End(const std::string& why);
    // Says the bytes that found the queue full, at most once a second unless `now` is the end.
    void ReportOverrun(Clock::time_point now, bool atTheEnd);
    // With lock_ held: keeps the descriptor readable exactly while Take has something to say.
    void UpdateReadable();
    std::string Named(const std::string& text) const; // "COM2: text"

    void ConnectionMade() override;
    void Received(std::span<const uint8_t> payload) override;
    void Subscribed(bool granted) override;

    const std::string port_;
    const net::MqttUrl url_;
    const std::string device_; // "mqtt 127.0.0.1:1883/gps"
    const bool reportEnd_;
    std::unique_ptr<net::MqttClient> client_;
    hostio::EventFd stop_;
    hostio::EventFd endSignal_; // signalled once, at the end

    mutable std::mutex lock_; // guards everything down to the thread's own
    hostio::EventFd readable_;
    bool signalled_ = false;
    std::vector<uint8_t> received_;
    size_t readFrom_ = 0;
    bool ended_ = false; // the stream has ended
    std::string endReason_;
    uint64_t overrun_ = 0; // bytes that found the queue full, not yet said

    // The thread's own (and the opener's, before the thread starts).
    std::optional<bool> granted_;
    Clock::time_point nextOverrunReport_;
    std::thread thread_;
};

} // namespace platform::ports
