#include "publish/pty/pty_stream_sink.h"

#include <thread>

#include "hostio/write_all.h"
#include "publish/pty/published_pty.h"

namespace platform::publish {
namespace {

// Bytes written to the master reach the line discipline's queue, where they are counted,
// through a kernel worker: shortly after a delivery the count may not show it yet, and a
// sink that trusted it would fill the kernel's larger, uncounted buffers instead.
constexpr auto LandingTime = std::chrono::milliseconds(1);

} // namespace

PtyStreamSink::PtyStreamSink(PublishedPty& pty) : pty_(pty), bound_(BacklogBound::Clock::now()) {}

size_t PtyStreamSink::Room() {
    std::this_thread::sleep_until(lastDelivery_ + LandingTime);
    const size_t unread = pty_.UnreadByProgram();
    if (unread >= bound_.Bound()) {
        bound_.HeldBack();
        return 0;
    }
    return bound_.Bound() - unread;
}

size_t PtyStreamSink::Deliver(std::span<const uint8_t> bytes) {
    lastDelivery_ = BacklogBound::Clock::now();
    bound_.Received(bytes.size(), lastDelivery_);
    return hostio::WriteAll(pty_.Master(), bytes, -1, lastDelivery_).written;
}

int PtyStreamSink::RoomFd() const {
    // The master turns writable again when a program that filled the line discipline has
    // read most of it (the unthrottle wakes the master's writers).
    return pty_.Master();
}

} // namespace platform::publish
