#include "publish/pty/pty_stream_sink.h"

#include <unistd.h>

#include <cerrno>

#include "publish/pacing.h"
#include "publish/pty/published_pty.h"

namespace platform::publish {

namespace {

// Offered at once to a line that only the kernel's buffers bound, all they can hold: the
// master takes what it can, and the session keeps the rest until it turns writable again.
constexpr size_t UnboundedRoom = BacklogBound::KernelBuffers;

} // namespace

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
        bound_.Bound() >= BacklogBound::Ceiling) {
        landing_ = 0;
        return 0;
    }
    // The program may have read some meanwhile: counted as still landing, to be sure.
    return landing_ - seen;
}

size_t PtyStreamSink::Room() {
    if (bound_.Bound() == BacklogBound::Unbounded) {
        return UnboundedRoom;
    }
    const size_t unread = pty_.UnreadByProgram();
    const size_t held = unread + Landing(unread, BacklogBound::Clock::now());
    if (held >= bound_.Bound()) {
        bound_.HeldBack();
        return 0;
    }
    return bound_.Bound() - held;
}

size_t PtyStreamSink::WriteOnce(std::span<const uint8_t> bytes) {
    // The master is non-blocking: one write takes what the line has room for, and the rest
    // waits for the next delivery.
    for (;;) {
        ssize_t written = write(pty_.Master(), bytes.data(), bytes.size());
        if (written >= 0) {
            return static_cast<size_t>(written);
        }
        if (errno != EINTR) {
            return 0;
        }
    }
}

size_t PtyStreamSink::Deliver(std::span<const uint8_t> bytes) {
    const auto now = BacklogBound::Clock::now();
    const bool counted = bound_.Bound() < BacklogBound::Ceiling;
    if (counted) {
        const size_t unread = pty_.UnreadByProgram();
        if (Landing(unread, now) == 0) {
            unreadBeforeLanding_ = unread;
        }
    }
    bound_.Received(bytes.size(), now);
    const size_t written = WriteOnce(bytes);
    landing_ = counted ? landing_ + written : 0;
    lastDelivery_ = now;
    return written;
}

int PtyStreamSink::RoomFd() const {
    // The master turns writable again when a program that filled the line discipline has
    // read most of it (the unthrottle wakes the master's writers).
    return pty_.Master();
}

} // namespace platform::publish
