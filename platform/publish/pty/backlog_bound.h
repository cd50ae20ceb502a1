// How much of the stream the pty may hold for a program that does not read: the bridge is a
// client of the device that keeps nothing itself, so the pty holds the client's share of the
// port's slack (pacing.h): what a client's receive queue holds, but never more than
// SlackTime of the stream, and a FastStreamShare of a fast one, less the bridge's own small
// receive queue; and never more than the line's input queue holds (beyond it the kernel's
// buffers cannot be counted). The rest waits in the device, whose own slack follows the
// input's line rate, so a program that comes back after a pause gets about SlackTime of
// the stream, at any rate. A stream faster than any serial line (a pty or network input
// flat out), of which even the kernel's own pty buffers hold less than a FastStreamShare,
// is bounded by those buffers alone. The rate is the one the device has been sending at.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace platform::publish {

class BacklogBound {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr size_t Floor = 1;
    static constexpr size_t Ceiling = 4095;
    // What a pty's kernel buffers hold at most, its line's queue and the master's together.
    static constexpr size_t KernelBuffers = 16 * 1024;
    // The bound of a stream that only the kernel's buffers bound.
    static constexpr size_t Unbounded = SIZE_MAX;
    static constexpr auto Window = std::chrono::seconds(1);
    // How far into a window a faster stream is noticed.
    static constexpr auto QuickLook = std::chrono::milliseconds(200);

    explicit BacklogBound(Clock::time_point now) : windowStart_(now) {}

    // The bound for a stream of this rate.
    static size_t For(double bytesPerSecond);

    // Bytes taken from the device.
    void Received(size_t bytes, Clock::time_point now);
    // The device was left alone because the program was behind: the rate seen in this
    // window is a lower bound only.
    void HeldBack() { heldBack_ = true; }
    size_t Bound() const { return bound_; }

private:
    void CloseWindowsBefore(Clock::time_point now);
    void SetRate(double bytesPerSecond);

    Clock::time_point windowStart_;
    size_t windowBytes_ = 0;
    bool heldBack_ = false;
    bool measured_ = false;
    double rate_ = 0;
    // Until a rate was seen, a stream of any speed flows.
    size_t bound_ = Ceiling;
};

} // namespace platform::publish
