/*
 * Moves one port's bytes to a broker across two threads. Deliver, on the caller's thread, cuts
 * bytes into messages, pushes them into a ring and signals wake_ when the ring was empty. Run, on
 * the publisher's own thread, polls the stop event, the wake event and the client's socket; a pass
 * services the client, hands it queued messages, then deals with a lost connection, the next
 * attempt, drop reports and the status line. lock_ covers the framing, the ring and the rate
 * counters, while droppedBytes_ is atomic because both threads add to it.
 */
#include "publish/network/mqtt_publisher.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <host/kernel.h>

#include "net/mqtt/mqtt_status.h"

namespace platform::publish {
namespace {

// Messages handed to the client and not yet gone: enough to keep a broker busy, few enough
// that what waits for a slow one waits in the queue, where the oldest can be dropped.
constexpr size_t InFlightLimit = 64;
constexpr auto DropReportInterval = std::chrono::seconds(1);
constexpr auto RateWindow = std::chrono::seconds(1);

std::string HostName() {
    char name[256] = "";
    // gethostname need not terminate a name it cuts short, so the last byte of the zeroed array is
    // kept out of its reach.
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

void Say(const std::string& what, const std::string& text) {
    fprintf(stderr, "forkline: %s: %s\n", what.c_str(), text.c_str());
}

// Rounds up, so 0.3 ms left gives 1 and not a 0 that would make poll spin until the time comes. A
// time already past gives 0, and 60 s is the longest wait.
int MillisecondsUntil(MqttPublisher::Clock::time_point when, MqttPublisher::Clock::time_point now) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, 60 * 1000));
}

} // namespace

std::unique_ptr<MqttPublisher> MqttPublisher::Open(std::string port, const net::MqttUrl& url,
                                                   const net::MqttSecurity& security,
                                                   std::string& why) {
    std::unique_ptr<MqttPublisher> publisher(new MqttPublisher(std::move(port), url));
    net::MqttClient::Options options;
    // A broker drops an existing connection when another client arrives with the same id, so host,
    // process and port together keep the default ids apart.
    options.clientId = url.clientId.empty() ? "forkline-" + HostName() + "-" +
                                                  std::to_string(getpid()) + "-" + publisher->port_
                                            : url.clientId;
    options.sendQueueBytes = static_cast<int>(QueueBytes);
    publisher->client_ = net::MqttClient::Make(url, security, options, *publisher, why);
    if (!publisher->client_) {
        return nullptr;
    }
    // Shown before the thread starts, because shownStatus_ belongs to the thread from then on.
    publisher->ShowStatus();
    publisher->thread_ = std::thread([raw = publisher.get()] { raw->Run(); });
    return publisher;
}

MqttPublisher::MqttPublisher(std::string port, const net::MqttUrl& url)
    : port_(std::move(port)), url_(url), what_(port_ + " to " + net::DescribeMqtt(url)) {}

MqttPublisher::~MqttPublisher() {
    // Not joinable when Open gave up before starting the thread.
    if (thread_.joinable()) {
        stop_.Signal();
        thread_.join();
    }
    // The thread uses the client without a lock, so the client may go only after the join.
    client_.reset();
    HostSetStatusLine(("mqtt." + port_).c_str(), nullptr);
}

void MqttPublisher::Deliver(std::span<const uint8_t> bytes) {
    bool wake = false;
    {
        std::lock_guard guard(lock_);
        // Only a queue that was empty needs the thread: otherwise it is at work already, or
        // waiting for the broker and not for more messages.
        const bool wasEmpty = queue_.Empty();
        // Runs before the framing, so the queue has grown for these bytes before their messages
        // are pushed into it.
        FollowRate(bytes.size(), Clock::now());
        framing_.Add(bytes, [this](std::span<const uint8_t> message) { Queue(message); });
        wake = wasEmpty && !queue_.Empty();
    }
    // Signalled after the lock is released, so the woken thread does not run straight into it.
    if (wake) {
        wake_.Signal();
    }
}

void MqttPublisher::EndOfStream() {
    std::lock_guard guard(lock_);
    framing_.EndOfStream();
}

void MqttPublisher::Queue(std::span<const uint8_t> message) {
    if (const size_t dropped = queue_.Push(message); dropped > 0) {
        droppedBytes_.fetch_add(dropped);
    }
}

void MqttPublisher::FollowRate(size_t bytes, Clock::time_point now) {
    // With a window begun at 0 s, bytes arriving at 1.5 s make its count the last second's;
    // arriving at 2.5 s they find a silent second between, and the last count becomes 0.
    if (now - secondStarted_ >= RateWindow) {
        // A second with nothing in it ends the last one's count too.
        bytesLastSecond_ = now - secondStarted_ < 2 * RateWindow ? bytesThisSecond_ : 0;
        bytesThisSecond_ = 0;
        secondStarted_ = now;
    }
    bytesThisSecond_ += bytes;
    // Twice the busier of the two seconds: 100,000 bytes in one ask for 200,000. The larger count
    // is used because the current window has only just begun after a change.
    const size_t wanted = static_cast<size_t>(std::clamp<uint64_t>(
        2 * std::max(bytesThisSecond_, bytesLastSecond_), QueueBytes, LargestQueueBytes));
    // With a capacity of 65,536 and 70,000 wanted, the new capacity is 131,072.
    if (wanted > queue_.Capacity()) {
        // Grown in large steps: a burst that goes on is not copied again at every message.
        queue_.Resize(std::min(std::max(wanted, 2 * queue_.Capacity()), LargestQueueBytes));
    } else if (queue_.Empty() && wanted * 4 <= queue_.Capacity()) {
        // Shrinks only when empty, so no message is at stake, and only to a quarter or less, so a
        // rate that wavers does not resize back and forth.
        queue_.Resize(wanted);
    }
}

void MqttPublisher::Run() {
    TryConnecting(Clock::now());
    for (;;) {
        // Kept for the whole pass, so that the events handed to Service are those polled for this
        // descriptor. poll skips a negative one.
        const int socket = client_->Fd();
        pollfd entries[3] = {
            {stop_.Fd(), POLLIN, 0},
            {wake_.Fd(), POLLIN, 0},
            {socket, static_cast<short>(POLLIN | (client_->WantsWrite() ? POLLOUT : 0)), 0}};
        // An interrupted poll carries on as a timeout would: the revents were set to 0 above.
        if (poll(entries, 3, WaitMilliseconds(Clock::now())) < 0 && errno != EINTR) {
            Say(what_, std::string("stops publishing: ") + strerror(errno));
            return;
        }
        if ((entries[0].revents & POLLIN) != 0) {
            return;
        }
        if ((entries[1].revents & POLLIN) != 0) {
            // Cleared before SendQueued empties the queue; cleared afterwards, it could swallow
            // the signal for a message that arrived in between, which would then wait for some
            // other event.
            wake_.Clear();
        }
        client_->Service(socket >= 0 ? entries[2].revents : 0);
        SendQueued();
        const Clock::time_point now = Clock::now();
        // Asked after both Service and SendQueued, so a failure met in either is handled in this
        // pass.
        if (std::optional<std::string> failure = client_->TakeFailure()) {
            ConnectionEnded(*failure, now);
        }
        if (client_->CurrentState() == net::MqttClient::State::Idle && now >= nextAttempt_) {
            TryConnecting(now);
        }
        ReportDrops(now);
        ShowStatus();
    }
}

int MqttPublisher::WaitMilliseconds(Clock::time_point now) const {
    int wait = client_->CurrentState() == net::MqttClient::State::Idle
                   ? MillisecondsUntil(nextAttempt_, now)
                   : static_cast<int>(client_->ServiceTimeout().count());
    // Unreported drops shorten the wait, so their report comes on time even if nothing else
    // happens.
    if (droppedBytes_.load() > reportedDrops_) {
        wait = std::min(wait, MillisecondsUntil(nextReport_, now));
    }
    return wait;
}

void MqttPublisher::TryConnecting(Clock::time_point now) {
    std::string why;
    if (!client_->Connect(why)) {
        ConnectionEnded(why, now);
    }
}

void MqttPublisher::ConnectionEnded(const std::string& why, Clock::time_point now) {
    // What the client held goes with its connection.
    uint64_t lost = 0;
    for (size_t bytes : inFlightSizes_) {
        lost += bytes;
    }
    // Emptied so that sizes from the old connection are not matched with messages sent on the next
    // one.
    inFlightSizes_.clear();
    droppedBytes_.fetch_add(lost);
    const std::chrono::seconds pause = pause_.Next();
    // Said while the pause still grows or the reason changes; a broker that stays away for
    // the night fills no journal.
    if (why != lastReason_ || pause < net::ReconnectPause::Longest) {
        Say(what_, (connected_ ? "the connection to the broker is lost: " : "cannot connect: ") +
                       why + "; trying again in " + std::to_string(pause.count()) + " s");
    }
    connected_ = false;
    failing_ = true;
    lastReason_ = why;
    nextAttempt_ = now + pause;
}

void MqttPublisher::ConnectionMade() {
    // A first connection that succeeds at once is not announced; only one that follows a failure
    // is.
    if (failing_) {
        Say(what_, "connected to the broker again");
    }
    connected_ = true;
    failing_ = false;
    lastReason_.clear();
    pause_.Reset();
}

void MqttPublisher::Published() {
    // The oldest size goes first, which takes messages to leave in the order they were handed
    // over. The list may already be empty after ConnectionEnded.
    if (!inFlightSizes_.empty()) {
        inFlightSizes_.pop_front();
    }
}

void MqttPublisher::SendQueued() {
    while (client_->CurrentState() == net::MqttClient::State::Connected &&
           inFlightSizes_.size() < InFlightLimit) {
        {
            std::lock_guard guard(lock_);
            if (queue_.Empty()) {
                return;
            }
            // Only the pop holds the lock. Publish runs without it, so Deliver does not wait for
            // the client's work.
            queue_.Pop(sending_);
        }
        // Counted first: a message that leaves at once is reported from within Publish.
        inFlightSizes_.push_back(sending_.size());
        if (!client_->Publish(sending_)) {
            // Takes back the size just added. The refused message does not return to the queue; it
            // counts as dropped, and sending stops until the next pass.
            inFlightSizes_.pop_back();
            droppedBytes_.fetch_add(sending_.size());
            return;
        }
    }
}

void MqttPublisher::ReportDrops(Clock::time_point now) {
    const uint64_t dropped = droppedBytes_.load();
    // With 5,000 bytes dropped in all and 3,000 already reported, the line says 2,000, at most
    // once per DropReportInterval.
    if (dropped == reportedDrops_ || now < nextReport_) {
        return;
    }
    Say(what_, std::to_string(dropped - reportedDrops_) +
                   " bytes dropped, the oldest first: the broker is slow or gone");
    reportedDrops_ = dropped;
    nextReport_ = now + DropReportInterval;
}

void MqttPublisher::ShowStatus() {
    std::string status = net::PublishingStatus(
        url_, client_->CurrentState() == net::MqttClient::State::Connected, droppedBytes_.load());
    if (status != shownStatus_) {
        HostSetStatusLine(("mqtt." + port_).c_str(), status.c_str());
        shownStatus_ = std::move(status);
    }
}

} // namespace platform::publish
