#include "registry/coalesced_saver.h"

#include <algorithm>
#include <system_error>

namespace platform::registry {

CoalescedSaver::CoalescedSaver(std::function<void()> save, Clock::duration quietPeriod,
                               Clock::duration longestDelay)
    : save_(std::move(save)), quietPeriod_(quietPeriod), longestDelay_(longestDelay) {}

bool CoalescedSaver::Request() {
    std::lock_guard guard(lock_);
    if (stopped_) {
        return false;
    }
    const Clock::time_point now = Clock::now();
    lastRequest_ = now;
    if (requested_) {
        return true;
    }
    requested_ = true;
    firstRequest_ = now;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            requested_ = false;
            return false; // no thread to be had: the caller saves now
        }
    }
    changed_.notify_one();
    return true;
}

void CoalescedSaver::Stop() {
    {
        std::lock_guard guard(lock_);
        stopped_ = true;
        changed_.notify_one();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void CoalescedSaver::Run() {
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [this] { return stopped_ || requested_; });
        // The burst ends when the changes pause, or when its first change has waited long
        // enough; every later request only moves the first of those two.
        while (!stopped_) {
            const Clock::time_point due =
                std::min(lastRequest_ + quietPeriod_, firstRequest_ + longestDelay_);
            if (Clock::now() >= due) {
                break;
            }
            changed_.wait_until(guard, due);
        }
        if (stopped_) {
            return;
        }
        requested_ = false;
        guard.unlock();
        save_();
        guard.lock();
    }
}

} // namespace platform::registry
