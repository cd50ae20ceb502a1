// One connection to a broker, driven from its owner's thread: the owner polls Fd() (for
// POLLOUT too while WantsWrite()) beside its own descriptors and calls Service() when one
// turns ready or ServiceTimeout() has passed. libmosquitto runs on no thread of its own, and
// no call waits for the network but the broker's name lookup as a connection begins.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/mqtt/mqtt_security.h"
#include "net/mqtt/mqtt_url.h"

struct mosquitto;
struct mosquitto_message;

namespace platform::net {

class MqttClient {
public:
    // What the connection reports, on the owner's thread, from within its calls.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void ConnectionMade() = 0;
        // A message on the subscribed topic: its payload only.
        virtual void Received(std::span<const uint8_t> payload) {}
        // A published message has left (QoS 0) or the broker has it (QoS 1).
        virtual void Published() {}
        // The broker's answer to Subscribe().
        virtual void Subscribed(bool granted) {}
    };

    enum class State { Idle, Connecting, Connected };

    // A connection that is not up within this is given up.
    static constexpr std::chrono::seconds ConnectLimit{10};

    struct Options {
        std::string clientId;
        // The socket's own send queue, fixed when not 0, so that a broker that stops
        // reading shows soon as a queue that does not drain.
        int sendQueueBytes = 0;
    };

    // Null with `why` when libmosquitto cannot make a client with these settings.
    static std::unique_ptr<MqttClient> Make(const MqttUrl& url, const MqttSecurity& security,
                                            const Options& options, Listener& listener,
                                            std::string& why);
    // Says goodbye to the broker when connected, and closes the socket.
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // Begins a connection (Connecting). False with the reason when it fails at once.
    bool Connect(std::string& why);
    State CurrentState() const { return state_; }
    // The socket while Connecting or Connected, else -1.
    int Fd() const;
    bool WantsWrite() const;
    // Does what the socket's `revents` allow and what time asks (keep-alive, the connect
    // limit). Once the connection has failed or is lost, the client is Idle and TakeFailure
    // says why.
    void Service(short revents);
    // How long the owner may wait before the next Service() with nothing ready.
    std::chrono::milliseconds ServiceTimeout() const;
    std::optional<std::string> TakeFailure();
    // Ends the connection at once (Idle, with no failure to tell); not from within a
    // Listener call.
    void Disconnect();

    // While Connected; not from within a Listener call. False when libmosquitto did not take
    // the message (the connection failing under it shows in TakeFailure).
    bool Publish(std::span<const uint8_t> payload);
    void Subscribe();

private:
    MqttClient(const MqttUrl& url, Listener& listener, const Options& options);

    static void OnConnect(mosquitto*, void* self, int code);
    static void OnPublish(mosquitto*, void* self, int id);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void OnSubscribe(mosquitto*, void* self, int id, int count, const int* granted);
    static void OnLog(mosquitto*, void* self, int level, const char* text);

    // A fresh libmosquitto client with the callbacks, credentials and TLS settings.
    bool Configure(std::string& why);
    void Destroy();
    // Ends the connection with `why` as the reason (the first one given counts).
    void Fail(std::string why);
    // Why a libmosquitto call failed with `code`, as the user reads it.
    std::string Reason(int code) const;

    const MqttUrl url_;
    Listener& listener_;
    const Options options_;
    MqttSecurity security_;
    mosquitto* client_ = nullptr;
    State state_ = State::Idle;
    std::chrono::steady_clock::time_point connectStarted_;
    std::optional<std::string> failure_;
    // The library's error lines since the connection began: the detail of a TLS failure.
    std::vector<std::string> errorLines_;
};

} // namespace platform::net
