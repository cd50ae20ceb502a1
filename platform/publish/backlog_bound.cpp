#include "publish/backlog_bound.h"

#include <algorithm>

namespace platform::publish {

void BacklogBound::Received(size_t bytes, Clock::time_point now) {
    CloseWindowsBefore(now);
    windowBytes_ += bytes;
}

void BacklogBound::CloseWindowsBefore(Clock::time_point now) {
    const auto elapsed = now - windowStart_;
    if (elapsed < Window) {
        return;
    }
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double seen = static_cast<double>(windowBytes_) / seconds;
    // A window in which the program held the device back saw less than the device sent.
    rate_ = heldBack_ && measured_ ? std::max(rate_, seen) : seen;
    measured_ = true;
    const double halfSecond = rate_ / 2;
    bound_ = std::clamp(static_cast<size_t>(halfSecond), Floor, Ceiling);
    windowStart_ = now;
    windowBytes_ = 0;
    heldBack_ = false;
}

} // namespace platform::publish
