/*
 * Pushes a buffer out through a non-blocking descriptor by trying write() first and polling only
 * when no progress was made. WriteAll owns the loop and the running byte count, while WaitForRoom
 * turns poll() results into either another try or the reason to stop. The abort descriptor and the
 * deadline are looked at only in that wait, so data the descriptor accepts at once goes out even
 * after the deadline.
 */
#include "hostio/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace platform::hostio {
namespace {

using Clock = std::chrono::steady_clock;
using End = WriteAllResult::End;

bool IsHangUpError(int error) {
    return error == EIO || error == EPIPE || error == ECONNRESET;
}

// Milliseconds until the deadline, rounded up so a wait never ends just before it.
int PollTimeout(std::optional<Clock::time_point> deadline) {
    // poll() takes -1 as no time limit.
    if (!deadline) {
        return -1;
    }
    // With 0.2 ms left this gives 1, where truncation would give 0 and report a timeout too early.
    // The cap of 1 << 30 keeps the value within an int.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Ready, or the reason the write ends.
std::optional<End> WaitForRoom(int fd, int abortFd, std::optional<Clock::time_point> deadline) {
    for (;;) {
        // The abort entry comes second so that a count of 1 leaves it out when there is no abort
        // descriptor.
        pollfd entries[2] = {{fd, POLLOUT, 0}, {abortFd, POLLIN, 0}};
        int ready = poll(entries, abortFd >= 0 ? 2 : 1, PollTimeout(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return End::Failed;
        }
        // Abort is tested first, so it wins when the descriptor also has room or has hung up.
        if (abortFd >= 0 && (entries[1].revents & POLLIN) != 0) {
            return End::Aborted;
        }
        if ((entries[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return End::HungUp;
        }
        if (ready == 0) {
            return End::TimedOut;
        }
        return std::nullopt;
    }
}

} // namespace

WriteAllResult WriteAll(int fd, std::span<const uint8_t> bytes, int abortFd,
                        std::optional<Clock::time_point> deadline) {
    WriteAllResult result;
    while (result.written < bytes.size()) {
        ssize_t written = write(fd, bytes.data() + result.written, bytes.size() - result.written);
        if (written > 0) {
            result.written += static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // EAGAIN only means the descriptor is full, so it falls through to the wait instead of
        // ending the write.
        if (written < 0 && errno != EAGAIN) {
            result.error = errno;
            result.end = IsHangUpError(errno) ? End::HungUp : End::Failed;
            return result;
        }
        if (std::optional<End> end = WaitForRoom(fd, abortFd, deadline)) {
            result.end = *end;
            result.error = *end == End::Failed ? errno : 0;
            return result;
        }
    }
    return result;
}

} // namespace platform::hostio
