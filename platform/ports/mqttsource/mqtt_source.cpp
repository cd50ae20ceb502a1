/*
 * Turns the messages of one MQTT subscription into a byte stream that readers drain at their own
 * pace. Open connects and subscribes on the caller's thread, then starts a thread that polls the
 * socket and services the client; payloads go into a bounded buffer, which Take empties. The
 * buffer, its read position and the end state are shared under lock_. The client is used without
 * that lock, because the opener is done with it before the thread starts and the destructor joins
 * the thread before releasing it.
 */
#include "ports/mqttsource/mqtt_source.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace platform::ports {
namespace {

constexpr auto OverrunReportInterval = std::chrono::seconds(1);

std::string HostName() {
    char name[256] = "";
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

int MillisecondsUntil(MqttSource::Clock::time_point when, MqttSource::Clock::time_point now) {
    // Rounded up, so 0.4 ms left becomes a wait of 1 and not a zero that would make the caller
    // spin. The lower clamp keeps a time already passed from going negative, which poll takes as
    // no timeout.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, 60 * 1000));
}

// POLLOUT is asked for only while output is pending; a socket that can take bytes would otherwise
// end every poll at once.
short EventsOf(const net::MqttClient& client) {
    return static_cast<short>(POLLIN | (client.WantsWrite() ? POLLOUT : 0));
}

} // namespace

std::unique_ptr<MqttSource> MqttSource::Open(std::string port, const net::MqttUrl& url, int abortFd,
                                             bool reportEnd, std::string& why) {
    std::unique_ptr<MqttSource> source(new MqttSource(std::move(port), url, reportEnd));
    if (!source->stop_.Valid() || !source->endSignal_.Valid() || !source->readable_.Valid()) {
        why = "cannot make its descriptors: " + std::string(strerror(errno));
        return nullptr;
    }
    net::MqttSecurity security;
    if (!net::ReadMqttSecurity(security, why)) {
        return nullptr;
    }
    net::MqttClient::Options options;
    // The same id at every subscription of the port: the broker replaces a session it still
    // holds for it rather than keeping two.
    std::string ownId = "forkline-" + HostName() + "-" + std::to_string(getpid());
    if (!source->port_.empty()) {
        ownId += "-" + source->port_;
    }
    options.clientId = url.clientId.empty() ? ownId : url.clientId;
    source->client_ = net::MqttClient::Make(url, security, options, *source, why);
    if (!source->client_ || !source->Subscribe(abortFd, why)) {
        return nullptr;
    }
    try {
        source->thread_ = std::thread([raw = source.get()] { raw->Run(); });
    } catch (const std::system_error& error) {
        why = "no thread can be made to receive its messages: " + std::string(error.what());
        return nullptr;
    }
    return source;
}

MqttSource::MqttSource(std::string port, const net::MqttUrl& url, bool reportEnd)
    : port_(std::move(port)), url_(url), device_(net::DescribeMqtt(url)), reportEnd_(reportEnd) {
    received_.reserve(ReceiveQueueBytes);
}

MqttSource::~MqttSource() {
    if (thread_.joinable()) {
        stop_.Signal();
        thread_.join();
    }
    client_.reset();
}

std::string MqttSource::Named(const std::string& text) const {
    return port_.empty() ? text : port_ + ": " + text;
}

bool MqttSource::Subscribe(int abortFd, std::string& why) {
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
        pollfd entries[2] = {{client_->Fd(), EventsOf(*client_), 0}, {abortFd, POLLIN, 0}};
        // Without an abort descriptor only the first entry is polled, and the second keeps the
        // zero revents it was initialised with, so the test for an abort stays false.
        if (poll(entries, abortFd >= 0 ? 2 : 1, wait) < 0 && errno != EINTR) {
            why = strerror(errno);
            return false;
        }
        if ((entries[1].revents & POLLIN) != 0) {
            why = "the port was closed";
            return false;
        }
        client_->Service(entries[0].revents);
        if (std::optional<std::string> failure = client_->TakeFailure()) {
            why = *failure;
            return false;
        }
    }
    if (!*granted_) {
        why = "the broker refused the subscription to " + url_.topic;
        return false;
    }
    return true;
}

void MqttSource::Run() {
    for (;;) {
        const int socket = client_->Fd();
        pollfd entries[2] = {{stop_.Fd(), POLLIN, 0}, {socket, EventsOf(*client_), 0}};
        if (poll(entries, 2, WaitMilliseconds(Clock::now())) < 0 && errno != EINTR) {
            End(strerror(errno));
            return;
        }
        // Stop is looked at before the client is serviced and returns without End, so destroying
        // the source neither signals an end nor prints one.
        if ((entries[0].revents & POLLIN) != 0) {
            return;
        }
        client_->Service(socket >= 0 ? entries[1].revents : 0);
        if (std::optional<std::string> failure = client_->TakeFailure()) {
            End(*failure);
            return;
        }
        ReportOverrun(Clock::now(), false);
    }
}

int MqttSource::WaitMilliseconds(Clock::time_point now) const {
    int wait = static_cast<int>(client_->ServiceTimeout().count());
    std::lock_guard guard(lock_);
    // Bytes lost but not yet said shorten the wait, so their line comes when the interval is over
    // even if no further message arrives.
    if (overrun_ > 0) {
        wait = std::min(wait, MillisecondsUntil(nextOverrunReport_, now));
    }
    return wait;
}

void MqttSource::End(const std::string& why) {
    // Has to come before the guard below, as it takes lock_ itself and the mutex is not recursive.
    ReportOverrun(Clock::now(), true);
    {
        std::lock_guard guard(lock_);
        ended_ = true;
        endReason_ = why;
        UpdateReadable();
    }
    // After the reason is set: the port's watch reads it once woken.
    endSignal_.Signal();
    if (reportEnd_) {
        fprintf(stderr, "forkline: %s: %s\n", Named(device_).c_str(), why.c_str());
    }
}

// Takes the count and clears it under the lock but prints outside it, so a slow standard error
// holds up no reader. If lost bytes are reported at 10.0 s, 300 lost at 10.2 s and 200 at 10.7 s
// come out as one line of 500 at about 11.0 s.
void MqttSource::ReportOverrun(Clock::time_point now, bool atTheEnd) {
    uint64_t overrun = 0;
    {
        std::lock_guard guard(lock_);
        if (overrun_ == 0 || (!atTheEnd && now < nextOverrunReport_)) {
            return;
        }
        overrun = overrun_;
        overrun_ = 0;
        nextOverrunReport_ = now + OverrunReportInterval;
    }
    fprintf(stderr, "forkline: %s dropped: the run reads its input too slowly\n",
            Named(std::to_string(overrun) + " bytes from " + device_).c_str());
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
    // With 262000 bytes unread and a payload of 200, the room is 262144 - 262000 = 144: the first
    // 144 bytes are kept and 56 count as overrun.
    const size_t fits = std::min(payload.size(), ReceiveQueueBytes - unread);
    // What a full queue cannot take is lost, as a serial port's overrun loses it.
    overrun_ += payload.size() - fits;
    // Bytes already taken stay at the front until the insert would outgrow the capacity, which
    // spares a move per message. After the erase the unread and the new bytes together are within
    // ReceiveQueueBytes, which the constructor reserved, so the vector does not reallocate.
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
        // Zero means nothing yet, no value means ended; looking at the buffer first lets bytes
        // that came before the end still be taken.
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
    return !ended_;
}

std::string MqttSource::EndReason() const {
    std::lock_guard guard(lock_);
    return endReason_;
}

void MqttSource::UpdateReadable() {
    const bool readable = received_.size() > readFrom_ || ended_;
    // signalled_ mirrors the state of the descriptor, so that is touched only on a change and not
    // at every message or read.
    if (readable && !signalled_) {
        readable_.Signal();
    } else if (!readable && signalled_) {
        readable_.Clear();
    }
    signalled_ = readable;
}

} // namespace platform::ports
