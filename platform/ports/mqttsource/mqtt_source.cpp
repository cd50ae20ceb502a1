#include "ports/mqttsource/mqtt_source.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <host/kernel.h>

#include "net/mqtt/mqtt_status.h"
#include "ports/mqttsource/lost_input.h"

namespace platform::ports {
namespace {

// A lost broker is tried again after 1 s, then after a pause that doubles up to this, as
// every network source is.
constexpr std::chrono::seconds LongestPause{30};
constexpr auto OverrunReportInterval = std::chrono::seconds(1);

std::string HostName() {
    char name[256] = "";
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

int MillisecondsUntil(MqttSource::Clock::time_point when, MqttSource::Clock::time_point now) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, 60 * 1000));
}

short EventsOf(const net::MqttClient& client) {
    return static_cast<short>(POLLIN | (client.WantsWrite() ? POLLOUT : 0));
}

} // namespace

std::unique_ptr<MqttSource> MqttSource::Open(std::string port, const net::MqttUrl& url,
                                             std::string& why) {
    std::unique_ptr<MqttSource> source(new MqttSource(std::move(port), url));
    net::MqttSecurity security;
    if (!net::ReadMqttSecurity(security, why)) {
        return nullptr;
    }
    net::MqttClient::Options options;
    options.clientId = url.clientId.empty() ? "forkline-" + HostName() + "-" +
                                                  std::to_string(getpid()) + "-" + source->port_
                                            : url.clientId;
    source->client_ = net::MqttClient::Make(url, security, options, *source, why);
    if (!source->client_ || !source->Subscribe(why)) {
        return nullptr;
    }
    HostSetStatusLine(("input." + source->port_).c_str(),
                      net::InputOpenStatus(source->url_).c_str());
    source->thread_ = std::thread([raw = source.get()] { raw->Run(); });
    return source;
}

MqttSource::MqttSource(std::string port, const net::MqttUrl& url)
    : port_(std::move(port)), url_(url), device_(net::DescribeMqtt(url)),
      waitLimit_(LostInputWait()) {
    received_.reserve(ReceiveQueueBytes);
}

MqttSource::~MqttSource() {
    if (thread_.joinable()) {
        stop_.Signal();
        thread_.join();
        HostSetStatusLine(("input." + port_).c_str(), nullptr);
    }
    client_.reset();
}

bool MqttSource::Subscribe(std::string& why) {
    if (!client_->Connect(why)) {
        return false;
    }
    const Clock::time_point deadline = Clock::now() + net::MqttClient::ConnectLimit;
    while (!granted_) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            why = "the broker did not answer within " +
                  std::to_string(net::MqttClient::ConnectLimit.count()) + " s";
            return false;
        }
        const int wait = std::min(static_cast<int>(client_->ServiceTimeout().count()),
                                  MillisecondsUntil(deadline, now));
        pollfd entry{client_->Fd(), EventsOf(*client_), 0};
        if (poll(&entry, 1, wait) < 0 && errno != EINTR) {
            why = strerror(errno);
            return false;
        }
        client_->Service(entry.revents);
        if (std::optional<std::string> failure = client_->TakeFailure()) {
            why = *failure;
            return false;
        }
    }
    if (!*granted_) {
        why = "the broker refused the subscription to " + url_.topic;
        return false;
    }
    std::lock_guard guard(lock_);
    subscribed_ = true;
    return true;
}

void MqttSource::Run() {
    for (;;) {
        const int socket = client_->Fd();
        pollfd entries[2] = {{stop_.Fd(), POLLIN, 0}, {socket, EventsOf(*client_), 0}};
        if (poll(entries, 2, WaitMilliseconds(Clock::now())) < 0 && errno != EINTR) {
            Lost(strerror(errno), Clock::now());
            return;
        }
        if ((entries[0].revents & POLLIN) != 0) {
            return;
        }
        client_->Service(socket >= 0 ? entries[1].revents : 0);
        const Clock::time_point now = Clock::now();
        if (std::optional<std::string> failure = client_->TakeFailure()) {
            Lost(*failure, now);
        } else if (granted_ && !*granted_) {
            client_->Disconnect();
            Lost("the broker refused the subscription to " + url_.topic, now);
        } else if (granted_ && lostAt_) {
            SayInputBack(port_, device_);
            HostSetStatusLine(("input." + port_).c_str(), net::InputOpenStatus(url_).c_str());
            lostAt_.reset();
            pause_ = std::chrono::seconds(1);
            std::lock_guard guard(lock_);
            subscribed_ = true;
        }
        std::unique_lock guard(lock_);
        if (lostAt_ && !ended_ && waitLimit_ && now - *lostAt_ >= *waitLimit_) {
            ended_ = true;
            UpdateReadable();
            guard.unlock();
            SayInputGivenUp(port_, device_, *waitLimit_);
            continue;
        }
        const uint64_t overrun = overrun_;
        const bool ended = ended_;
        guard.unlock();
        if (overrun > 0 && now >= nextOverrunReport_) {
            fprintf(stderr,
                    "forkline: %s: %llu bytes from %s dropped: the run reads its input "
                    "too slowly\n",
                    port_.c_str(), static_cast<unsigned long long>(overrun), device_.c_str());
            std::lock_guard reported(lock_);
            overrun_ -= overrun;
            nextOverrunReport_ = now + OverrunReportInterval;
        }
        if (!ended && client_->CurrentState() == net::MqttClient::State::Idle &&
            now >= nextAttempt_) {
            TryAgain(now);
        }
    }
}

int MqttSource::WaitMilliseconds(Clock::time_point now) const {
    std::lock_guard guard(lock_);
    if (ended_) {
        return -1;
    }
    int wait = client_->CurrentState() == net::MqttClient::State::Idle
                   ? MillisecondsUntil(nextAttempt_, now)
                   : static_cast<int>(client_->ServiceTimeout().count());
    if (lostAt_ && waitLimit_) {
        wait = std::min(wait, MillisecondsUntil(*lostAt_ + *waitLimit_, now));
    }
    if (overrun_ > 0) {
        wait = std::min(wait, MillisecondsUntil(nextOverrunReport_, now));
    }
    return wait;
}

void MqttSource::Lost(const std::string& why, Clock::time_point now) {
    granted_.reset();
    {
        std::lock_guard guard(lock_);
        subscribed_ = false;
    }
    if (!lostAt_) {
        lostAt_ = now;
        SayInputLost(port_, device_, why, waitLimit_);
        HostSetStatusLine(
            ("input." + port_).c_str(),
            net::InputWaitingStatus(url_, std::chrono::system_clock::now(), why).c_str());
    }
    nextAttempt_ = now + pause_;
    pause_ = std::min(pause_ * 2, LongestPause);
}

void MqttSource::TryAgain(Clock::time_point now) {
    std::string why;
    if (!client_->Connect(why)) {
        Lost(why, now);
    }
}

void MqttSource::ConnectionMade() {
    client_->Subscribe();
}

void MqttSource::Subscribed(bool granted) {
    granted_ = granted;
}

void MqttSource::Received(std::span<const uint8_t> payload) {
    std::lock_guard guard(lock_);
    const size_t unread = received_.size() - readFrom_;
    const size_t fits = std::min(payload.size(), ReceiveQueueBytes - unread);
    // What a full queue cannot take is lost, as a serial port's overrun loses it.
    overrun_ += payload.size() - fits;
    if (readFrom_ > 0 && received_.size() + fits > received_.capacity()) {
        received_.erase(received_.begin(), received_.begin() + static_cast<ptrdiff_t>(readFrom_));
        readFrom_ = 0;
    }
    received_.insert(received_.end(), payload.begin(),
                     payload.begin() + static_cast<ptrdiff_t>(fits));
    UpdateReadable();
}

std::optional<size_t> MqttSource::Take(std::span<BYTE> buffer) {
    std::lock_guard guard(lock_);
    const size_t unread = received_.size() - readFrom_;
    if (unread == 0) {
        return ended_ ? std::nullopt : std::optional<size_t>(0);
    }
    const size_t count = std::min(buffer.size(), unread);
    memcpy(buffer.data(), received_.data() + readFrom_, count);
    readFrom_ += count;
    if (readFrom_ == received_.size()) {
        received_.clear();
        readFrom_ = 0;
    }
    UpdateReadable();
    return count;
}

std::optional<size_t> MqttSource::Waiting() {
    std::lock_guard guard(lock_);
    const size_t unread = received_.size() - readFrom_;
    if (unread == 0 && ended_) {
        return std::nullopt;
    }
    return unread;
}

void MqttSource::Discard() {
    std::lock_guard guard(lock_);
    received_.clear();
    readFrom_ = 0;
    UpdateReadable();
}

bool MqttSource::Connected() const {
    std::lock_guard guard(lock_);
    return subscribed_ && !ended_;
}

void MqttSource::UpdateReadable() {
    const bool readable = received_.size() > readFrom_ || ended_;
    if (readable && !signalled_) {
        readable_.Signal();
    } else if (!readable && signalled_) {
        readable_.Clear();
    }
    signalled_ = readable;
}

} // namespace platform::ports
