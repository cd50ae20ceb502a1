// Writing a whole buffer to a non-blocking descriptor (a tty, a pty master, a socket),
// waiting in poll() for room as often as it takes, until an abort descriptor turns
// readable or a deadline passes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace platform::hostio {

struct WriteAllResult {
    enum class End {
        Done,     // everything was written
        Aborted,  // the abort descriptor turned readable
        TimedOut, // the deadline passed
        HungUp,   // the other end is gone (POLLHUP/POLLERR, EIO, EPIPE)
        Failed,   // any other error; `error` says which
    };
    End end = End::Done;
    size_t written = 0; // bytes written before the end, in every case
    int error = 0;      // errno for Failed and HungUp
};

// `abortFd` < 0 means no abort; no deadline means wait as long as it takes.
WriteAllResult WriteAll(int fd, std::span<const uint8_t> bytes, int abortFd,
                        std::optional<std::chrono::steady_clock::time_point> deadline);

} // namespace platform::hostio
