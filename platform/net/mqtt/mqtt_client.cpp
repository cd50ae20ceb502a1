/*
 * Drives one libmosquitto client through the states Idle, Connecting and Connected. Connect builds
 * a new library client and starts the connection; Service then hands socket readiness and the
 * passing of time to the library, whose callbacks change the state and pass events to the
 * listener. A failure may arise inside such a callback, where the library client must not be
 * destroyed, so Fail only records the reason and sets Idle. Service destroys the client once the
 * library's calls have returned, and TakeFailure hands the reason to the owner.
 */
#include "net/mqtt/mqtt_client.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform::net {
namespace {

constexpr int KeepAliveSeconds = 30;
// Error lines kept for the reason of a failure; the library writes two or three per failure.
constexpr size_t ErrorLinesKept = 4;
// Bounds the owner's wait so that mosquitto_loop_misc gets its turn for the keep-alive even when
// the socket stays silent.
constexpr auto LongestServiceTimeout = std::chrono::seconds(1);
// The SUBACK code by which an MQTT 3.1.1 broker refuses a subscription; a granted one carries its
// QoS, 0 to 2.
constexpr int SubscriptionRefused = 0x80;

void InitialiseLibraryOnce() {
    static std::once_flag done;
    // Never cleaned up: other libraries of the process may use it until the process ends.
    std::call_once(done, [] { mosquitto_lib_init(); });
}

// "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed" -> "certificate
// verify failed".
std::string OpenSslReason(const std::string& line) {
    const size_t colon = line.rfind(':');
    return colon == std::string::npos ? line : line.substr(colon + 1);
}

} // namespace

// The library must be initialised before Configure makes a client, and security_ must be set
// before Configure reads it. The client built here shows early whether the settings work; Connect
// replaces it with another.
std::unique_ptr<MqttClient> MqttClient::Make(const MqttUrl& url, const MqttSecurity& security,
                                             const Options& options, Listener& listener,
                                             std::string& why) {
    InitialiseLibraryOnce();
    std::unique_ptr<MqttClient> client(new MqttClient(url, listener, options));
    client->security_ = security;
    if (!client->Configure(why)) {
        return nullptr;
    }
    return client;
}

MqttClient::MqttClient(const MqttUrl& url, Listener& listener, const Options& options)
    : url_(url), listener_(listener), options_(options) {}

MqttClient::~MqttClient() {
    if (client_ != nullptr && state_ == State::Connected) {
        // The goodbye goes now if the socket takes it; a broker that is not reading misses it.
        mosquitto_disconnect(client_);
        mosquitto_loop_write(client_, 1);
    }
    Destroy();
}

// Clearing the pointer makes a second call do nothing. The socket closes with the client, so a
// descriptor taken from Fd() earlier must no longer be polled.
void MqttClient::Destroy() {
    if (client_ != nullptr) {
        mosquitto_destroy(client_);
        client_ = nullptr;
    }
}

bool MqttClient::Configure(std::string& why) {
    Destroy();
    // `true` asks for a clean session: the broker keeps no subscription from one connection to the
    // next, so the owner subscribes again after each ConnectionMade. `this` comes back to the
    // callbacks as `self`.
    client_ = mosquitto_new(options_.clientId.c_str(), true, this);
    if (client_ == nullptr) {
        why = "cannot make an MQTT client: " + std::string(strerror(errno));
        return false;
    }
    mosquitto_connect_callback_set(client_, &OnConnect);
    mosquitto_publish_callback_set(client_, &OnPublish);
    mosquitto_message_callback_set(client_, &OnMessage);
    mosquitto_subscribe_callback_set(client_, &OnSubscribe);
    mosquitto_log_callback_set(client_, &OnLog);
    // Sentences are small and wanted at once.
    mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1);
    // Holds the code of the first step that fails; the steps after it are skipped, and one check
    // at the end reports it and frees the half-configured client.
    int code = MOSQ_ERR_SUCCESS;
    if (!security_.user.empty()) {
        code =
            mosquitto_username_pw_set(client_, security_.user.c_str(), security_.password.c_str());
    }
    if (code == MOSQ_ERR_SUCCESS && url_.tls) {
        // The broker's certificate is checked against the CA and its name against the host,
        // always: there is no setting that turns either off.
        code = security_.caFile.empty()
                   ? mosquitto_int_option(client_, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                   : mosquitto_tls_set(client_, security_.caFile.c_str(), nullptr, nullptr, nullptr,
                                       nullptr);
        if (code == MOSQ_ERR_SUCCESS) {
            code = mosquitto_tls_insecure_set(client_, false);
        }
    }
    if (code != MOSQ_ERR_SUCCESS) {
        why = "cannot set the MQTT client up: " + std::string(mosquitto_strerror(code));
        Destroy();
        return false;
    }
    return true;
}

bool MqttClient::Connect(std::string& why) {
    // A fresh client for every connection: nothing of a failed one (a socket stuck in its
    // connect, a TLS state) is carried over.
    if (!Configure(why)) {
        return false;
    }
    // Reason searches the kept lines before it looks at the code, so lines of an earlier attempt
    // would give this one a wrong reason.
    errorLines_.clear();
    failure_.reset();
    state_ = State::Connecting;
    // Taken before the call below, so the time spent looking up the broker's name counts towards
    // ConnectLimit.
    connectStarted_ = std::chrono::steady_clock::now();
    const int code = mosquitto_connect_async(client_, url_.broker.host.c_str(), url_.broker.port,
                                             KeepAliveSeconds);
    if (code != MOSQ_ERR_SUCCESS) {
        // Built before Destroy, which could change the errno that Reason may read. A failure at
        // once is told through `why` alone and leaves nothing for TakeFailure.
        why = Reason(code);
        state_ = State::Idle;
        Destroy();
        return false;
    }
    if (options_.sendQueueBytes > 0) {
        const int bytes = options_.sendQueueBytes;
        setsockopt(mosquitto_socket(client_), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    }
    return true;
}

// Gives -1 as soon as the state is Idle, even while client_ still waits for Service to destroy it.
int MqttClient::Fd() const {
    return client_ != nullptr && state_ != State::Idle ? mosquitto_socket(client_) : -1;
}

bool MqttClient::WantsWrite() const {
    return Fd() >= 0 && mosquitto_want_write(client_);
}

void MqttClient::Service(short revents) {
    if (state_ == State::Idle || client_ == nullptr) {
        // Failed in a call of the owner's: the socket goes now, outside any of the library's.
        Destroy();
        return;
    }
    int code = MOSQ_ERR_SUCCESS;
    // A hang-up or an error is also handled by reading, since the read that fails yields the code
    // for the reason.
    if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        code = mosquitto_loop_read(client_, 1);
    }
    // A callback run by the read may have set Idle, so the state is looked at again before each
    // further step.
    if (code == MOSQ_ERR_SUCCESS && state_ != State::Idle && (revents & POLLOUT) != 0) {
        code = mosquitto_loop_write(client_, 1);
    }
    if (code == MOSQ_ERR_SUCCESS && state_ != State::Idle) {
        code = mosquitto_loop_misc(client_);
    }
    // If a callback has already failed the connection with a reason of its own, Fail keeps that
    // one and drops this more general one.
    if (code != MOSQ_ERR_SUCCESS) {
        Fail(Reason(code));
    } else if (state_ == State::Connecting &&
               std::chrono::steady_clock::now() - connectStarted_ >= ConnectLimit) {
        Fail("the broker did not answer within " + std::to_string(ConnectLimit.count()) + " s");
    }
    if (state_ == State::Idle) {
        Destroy();
    }
}

std::chrono::milliseconds MqttClient::ServiceTimeout() const {
    if (state_ == State::Connecting) {
        // Rounded up, so that 0.4 ms left gives a wait of 1 ms and not a run of zero waits until
        // the limit. With 7 s left the result is 1 s, with 600 ms left it is 600 ms, and past the
        // limit it is 0.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(connectStarted_ + ConnectLimit -
                                                                 std::chrono::steady_clock::now());
        return std::clamp<std::chrono::milliseconds>(left, std::chrono::milliseconds(0),
                                                     LongestServiceTimeout);
    }
    return LongestServiceTimeout;
}

std::optional<std::string> MqttClient::TakeFailure() {
    std::optional<std::string> failure = std::move(failure_);
    // A moved-from optional still holds a value, so without the reset the next call would report a
    // failure again.
    failure_.reset();
    return failure;
}

void MqttClient::Disconnect() {
    state_ = State::Idle;
    failure_.reset();
    Destroy();
}

bool MqttClient::Publish(std::span<const uint8_t> payload) {
    if (state_ != State::Connected) {
        return false;
    }
    // The final `false` means not retained: the broker does not keep the message for later
    // subscribers.
    const int code =
        mosquitto_publish(client_, nullptr, url_.topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), url_.qos, false);
    if (code == MOSQ_ERR_SUCCESS) {
        return true;
    }
    // These codes mean that the connection is gone. Others, such as a payload that is too large,
    // refuse this one message and leave the connection up.
    if (code == MOSQ_ERR_NO_CONN || code == MOSQ_ERR_CONN_LOST || code == MOSQ_ERR_ERRNO) {
        Fail(Reason(code));
    }
    return false;
}

void MqttClient::Subscribe() {
    if (state_ != State::Connected) {
        return;
    }
    // Success means only that the request was accepted for sending; the broker's answer arrives
    // later in OnSubscribe.
    const int code = mosquitto_subscribe(client_, nullptr, url_.topic.c_str(), url_.qos);
    if (code != MOSQ_ERR_SUCCESS) {
        Fail("cannot subscribe: " + Reason(code));
    }
}

void MqttClient::Fail(std::string why) {
    if (!failure_ && state_ != State::Idle) {
        failure_ = std::move(why);
    }
    state_ = State::Idle;
}

std::string MqttClient::Reason(int code) const {
    for (const std::string& line : errorLines_) {
        if (line.find("host name verification failed") != std::string::npos) {
            return "the broker's certificate is not for " + url_.broker.host;
        }
    }
    switch (code) {
    case MOSQ_ERR_ERRNO:
        // errno must still be that of the failed call, so Reason has to be called straight after
        // it.
        return errno != 0 ? strerror(errno) : "the connection failed";
    case MOSQ_ERR_EAI:
        return "the broker's name " + url_.broker.host + " cannot be looked up";
    case MOSQ_ERR_CONN_LOST:
        return "the broker closed the connection";
    case MOSQ_ERR_KEEPALIVE:
        return "the broker stopped answering";
    case MOSQ_ERR_TLS:
        // Newest first, so the last OpenSSL line logged gives the reason.
        for (auto line = errorLines_.rbegin(); line != errorLines_.rend(); ++line) {
            if (line->find("OpenSSL Error") != std::string::npos) {
                return "TLS: " + OpenSslReason(*line);
            }
        }
        return "TLS failed";
    default:
        return mosquitto_strerror(code);
    }
}

void MqttClient::OnConnect(mosquitto*, void* self, int code) {
    auto* client = static_cast<MqttClient*>(self);
    if (code != 0) {
        client->Fail(std::string("the broker refused the connection: ") +
                     mosquitto_connack_string(code));
        return;
    }
    // Set before the listener is told, so that CurrentState() already says Connected inside
    // ConnectionMade.
    client->state_ = State::Connected;
    client->listener_.ConnectionMade();
}

void MqttClient::OnPublish(mosquitto*, void* self, int) {
    static_cast<MqttClient*>(self)->listener_.Published();
}

// Messages with an empty payload are dropped. The payload belongs to the library and is freed
// after the callback, so a listener must copy what it wants to keep.
void MqttClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    if (message->payloadlen > 0) {
        static_cast<MqttClient*>(self)->listener_.Received(
            std::span(static_cast<const uint8_t*>(message->payload),
                      static_cast<size_t>(message->payloadlen)));
    }
}

void MqttClient::OnSubscribe(mosquitto*, void* self, int, int count, const int* granted) {
    // Subscribe asks for one topic, so the first entry is the whole answer. The count is checked
    // first because an empty list has no entry to read; it counts as refused.
    const bool refused = count < 1 || granted[0] == SubscriptionRefused;
    static_cast<MqttClient*>(self)->listener_.Subscribed(!refused);
}

void MqttClient::OnLog(mosquitto*, void* self, int level, const char* text) {
    if (level != MOSQ_LOG_ERR || text == nullptr) {
        return;
    }
    auto& lines = static_cast<MqttClient*>(self)->errorLines_;
    // At four lines the oldest makes room, so the list holds the latest errors in the order they
    // came, which Reason's backward search relies on.
    if (lines.size() == ErrorLinesKept) {
        lines.erase(lines.begin());
    }
    lines.emplace_back(text);
}

} // namespace platform::net
