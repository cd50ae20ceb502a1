/*
 * Runs one MQTT connection on a thread of its own and hands its results to the test through state
 * guarded by lock_. Publish only queues a payload and wakes that thread, which alone drives the
 * client once it is started. The listener callbacks take lock_ themselves, so Run holds it only
 * for short copies and never across a call into the client.
 */
#include "mqtt_peer.h"

#include <poll.h>

#include <chrono>

namespace testing_support {

using platform::net::MqttClient;

MqttPeer::MqttPeer(uint16_t port, const std::string& topic, Role role, int qos) : role_(role) {
    platform::net::MqttUrl url;
    url.broker = {"127.0.0.1", port};
    url.topic = topic;
    url.qos = qos;
    MqttClient::Options options;
    // A broker drops an existing session when the same client id connects again, so the object's
    // address keeps peers that live at once in a process apart.
    options.clientId = std::string(role == Role::Subscriber ? "test-sub-" : "test-pub-") +
                       std::to_string(reinterpret_cast<uintptr_t>(this));
    std::string why;
    client_ = MqttClient::Make(url, {}, options, *this, why);
    // Started last, because Run reads client_ without a lock.
    thread_ = std::thread([this] { Run(); });
}

MqttPeer::~MqttPeer() {
    stop_.Signal();
    thread_.join();
}

bool MqttPeer::Ready() const {
    std::lock_guard guard(lock_);
    return ready_;
}

std::vector<std::string> MqttPeer::Messages() const {
    std::lock_guard guard(lock_);
    return messages_;
}

void MqttPeer::Publish(const std::string& payload) {
    {
        std::lock_guard guard(lock_);
        outbox_.push_back(payload);
    }
    wake_.Signal();
}

void MqttPeer::Run() {
    // Without a client the thread ends at once, and Ready stays false.
    if (!client_) {
        return;
    }
    for (;;) {
        if (client_->CurrentState() == MqttClient::State::Idle) {
            std::string why;
            client_->Connect(why);
        }
        const int socket = client_->Fd();
        // poll skips a negative descriptor and leaves its revents at 0.
        pollfd entries[3] = {
            {stop_.Fd(), POLLIN, 0},
            {wake_.Fd(), POLLIN, 0},
            {socket, static_cast<short>(POLLIN | (client_->WantsWrite() ? POLLOUT : 0)), 0}};
        // A broker that is not there yet is tried again soon.
        const int wait = socket < 0 ? 100 : static_cast<int>(client_->ServiceTimeout().count());
        poll(entries, 3, wait);
        if ((entries[0].revents & POLLIN) != 0) {
            return;
        }
        // Cleared before the outbox is taken: a Publish that comes later signals again, so its
        // payload is not left waiting.
        wake_.Clear();
        client_->Service(socket >= 0 ? entries[2].revents : 0);
        if (client_->TakeFailure()) {
            std::lock_guard guard(lock_);
            ready_ = false;
        }
        std::vector<std::string> sending;
        {
            std::lock_guard guard(lock_);
            // Payloads given before the connection is ready stay queued in their order.
            if (ready_) {
                sending.swap(outbox_);
            }
        }
        for (const std::string& payload : sending) {
            client_->Publish(
                std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
        }
    }
}

void MqttPeer::ConnectionMade() {
    if (role_ == Role::Subscriber) {
        client_->Subscribe();
        return;
    }
    std::lock_guard guard(lock_);
    ready_ = true;
}

void MqttPeer::Received(std::span<const uint8_t> payload) {
    std::lock_guard guard(lock_);
    messages_.emplace_back(reinterpret_cast<const char*>(payload.data()), payload.size());
}

void MqttPeer::Subscribed(bool granted) {
    std::lock_guard guard(lock_);
    ready_ = granted;
}

} // namespace testing_support
