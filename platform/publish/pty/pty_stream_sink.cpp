#include "publish/pty/pty_stream_sink.h"

#include "hostio/write_all.h"
#include "publish/pacing.h"
#include "publish/pty/published_pty.h"

namespace platform::publish {

// Bytes written to the master reach the line discipline's queue, where they are counted,
// through a kernel worker, tens of microseconds later. Until the count shows them, or a
// LandingTime has passed, they are still counted as the program's, so that a sink that
// trusted the count would not fill the kernel's larger, uncounted buffers instead. Nothing
// waits for them: a stream fast enough for the bound to be the line's whole queue is paced
// by what the master takes, since the kernel's own buffers then hold little of it.
PtyStreamSink::PtyStreamSink(PublishedPty& pty) : pty_(pty), bound_(BacklogBound::Clock::now()) {}

size_t PtyStreamSink::Landing(size_t unread, BacklogBound::Clock::time_point now) {
    if (landing_ == 0) {
        return 0;
    }
    const size_t seen = unread > unreadBeforeLanding_ ? unread - unreadBeforeLanding_ : 0;
    if (seen >= landing_ || now - lastDelivery_ >= LandingTime ||
        bound_.Bound() == BacklogBound::Ceiling) {
        landing_ = 0;
        return 0;
    }
    // The program may have read some meanwhile: counted as still landing, to be sure.
    return landing_ - seen;
}

size_t PtyStreamSink::Room() {
    const size_t unread = pty_.UnreadByProgram();
    const size_t held = unread + Landing(unread, BacklogBound::Clock::now());
    if (held >= bound_.Bound()) {
        bound_.HeldBack();
        return 0;
    }
    return bound_.Bound() - held;
}

size_t PtyStreamSink::Deliver(std::span<const uint8_t> bytes) {
    const auto now = BacklogBound::Clock::now();
    const size_t unread = pty_.UnreadByProgram();
    if (Landing(unread, now) == 0) {
        unreadBeforeLanding_ = unread;
    }
    bound_.Received(bytes.size(), now);
    const size_t written = hostio::WriteAll(pty_.Master(), bytes, -1, now).written;
    landing_ += written;
    lastDelivery_ = now;
    return written;
}

int PtyStreamSink::RoomFd() const {
    // The master turns writable again when a program that filled the line discipline has
    // read most of it (the unthrottle wakes the master's writers).
    return pty_.Master();
}

} // namespace platform::publish
