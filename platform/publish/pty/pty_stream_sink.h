// The program on the pty as a consumer of the port's stream: it is given what keeps its
// unread bytes under the backlog bound, and woken for more when the line discipline lets
// the master write again.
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
    PublishedPty& pty_;
    BacklogBound bound_;
    BacklogBound::Clock::time_point lastDelivery_{};
};

} // namespace platform::publish
