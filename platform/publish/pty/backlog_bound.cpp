#include "publish/pty/backlog_bound.h"

#include <algorithm>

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
        if (seen > 2 * rate_ && seen / 2 > static_cast<double>(bound_)) {
            SetRate(seen);
        }
    }
}

void BacklogBound::SetRate(double bytesPerSecond) {
    rate_ = bytesPerSecond;
    bound_ = std::clamp(static_cast<size_t>(rate_ / 2), Floor, Ceiling);
}

void BacklogBound::CloseWindowsBefore(Clock::time_point now) {
    const auto elapsed = now - windowStart_;
    if (elapsed < Window) {
        return;
    }
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double seen = static_cast<double>(windowBytes_) / seconds;
    // A window in which the program held the device back saw less than the device sent.
    SetRate(heldBack_ && measured_ ? std::max(rate_, seen) : seen);
    measured_ = true;
    windowStart_ = now;
    windowBytes_ = 0;
    heldBack_ = false;
}

} // namespace platform::publish
