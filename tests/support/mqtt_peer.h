// A client of the test's own on a broker: it subscribes to a topic and keeps every message
// that arrives, or publishes what the test gives it, each on a thread of its own that
// drives the connection (and makes it again when the broker comes back).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hostio/event_fd.h"
#include "net/mqtt/mqtt_client.h"

namespace testing_support {

class MqttPeer final : private platform::net::MqttClient::Listener {
public:
    enum class Role { Subscriber, Publisher };

    MqttPeer(uint16_t port, const std::string& topic, Role role, int qos = 0);
    ~MqttPeer() override;
    MqttPeer(const MqttPeer&) = delete;
    MqttPeer& operator=(const MqttPeer&) = delete;

    // Connected, and for a subscriber subscribed.
    bool Ready() const;
    std::vector<std::string> Messages() const;
    void Publish(const std::string& payload);

private:
    void Run();
    void ConnectionMade() override;
    void Received(std::span<const uint8_t> payload) override;
    void Subscribed(bool granted) override;

    const Role role_;
    std::unique_ptr<platform::net::MqttClient> client_;
    platform::hostio::EventFd stop_;
    platform::hostio::EventFd wake_;
    mutable std::mutex lock_;
    bool ready_ = false;
    std::vector<std::string> messages_;
    std::vector<std::string> outbox_;
    std::thread thread_;
};

} // namespace testing_support
