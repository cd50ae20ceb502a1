// The program on the pty as a consumer of the port's stream: it is given what keeps its
// unread bytes under the backlog bound, as fast as its line takes them, and woken for more
// when the line discipline lets the master write again.
#pragma once

#include "publish/pty/backlog_bound.h"
#include "publish/stream_sink.h"

namespace platform::publish {

class PublishedPty;

class PtyStreamSink final : public StreamSink {
public:
    explicit PtyStreamSink(PublishedPty& pty);

    size_t Room() override;
    size_t Deliver(std::span<const uint8_t> bytes) override;
    int RoomFd() const override;

private:
    // Of the bytes delivered last, how many may still be on their way to the line's queue,
    // where `unread` does not count them yet.
    size_t Landing(size_t unread, BacklogBound::Clock::time_point now);
    size_t WriteOnce(std::span<const uint8_t> bytes);

    PublishedPty& pty_;
    BacklogBound bound_;
    BacklogBound::Clock::time_point lastDelivery_{};
    // Delivered and not yet seen in the line's queue, and the queue's count before them.
    size_t landing_ = 0;
    size_t unreadBeforeLanding_ = 0;
};

} // namespace platform::publish
