#include "publish/pty/backlog_bound.h"

#include <algorithm>

#include "publish/pacing.h"

namespace platform::publish {

void BacklogBound::Received(size_t bytes, Clock::time_point now) {
    CloseWindowsBefore(now);
    windowBytes_ += bytes;
    // A stream that clearly speeds up raises the bound at once, not a window later: a
    // reader that keeps up must not be held to a slow stream's share meanwhile.
    const auto elapsed = now - windowStart_;
    if (elapsed >= QuickLook) {
        const double seen =
            static_cast<double>(windowBytes_) / std::chrono::duration<double>(elapsed).count();
        if (seen > 2 * rate_ && For(seen) > bound_) {
            SetRate(seen);
        }
    }
}

size_t BacklogBound::For(double bytesPerSecond) {
    const double seconds = std::chrono::duration<double>(SlackTime).count();
    const double share =
        std::min(static_cast<double>(ClientReceiveQueue), bytesPerSecond * seconds);
    const double fast = bytesPerSecond * std::chrono::duration<double>(FastStreamShare).count();
    if (fast > static_cast<double>(KernelBuffers)) {
        return Unbounded;
    }
    const double bound = std::max(share - static_cast<double>(BridgeReceiveQueue), fast);
    return std::clamp(static_cast<size_t>(std::max(bound, 0.0)), Floor, Ceiling);
}

void BacklogBound::SetRate(double bytesPerSecond) {
    rate_ = bytesPerSecond;
    bound_ = For(rate_);
}

void BacklogBound::CloseWindowsBefore(Clock::time_point now) {
    const auto elapsed = now - windowStart_;
    if (elapsed < Window) {
        return;
    }
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double seen = static_cast<double>(windowBytes_) / seconds;
    // A window in which the program held the device back saw less than the device sent, and
    // one that a silence drew out (a run stopped, a receiver between its bursts) less than
    // the stream's rate: either only raises the rate. A line silent throughout tells none.
    const bool lowerBoundOnly = heldBack_ || elapsed > 2 * Window;
    if (windowBytes_ > 0) {
        SetRate(lowerBoundOnly && measured_ ? std::max(rate_, seen) : seen);
        measured_ = true;
    }
    windowStart_ = now;
    windowBytes_ = 0;
    heldBack_ = false;
}

} // namespace platform::publish
