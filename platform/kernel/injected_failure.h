// A one-shot countdown that makes the n-th next call of some operation fail, so tests can
// reach the failure paths of code built on the kernel.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform::kernel {

class InjectedFailure {
public:
    // 0 disarms; 1 fails the next call.
    void Arm(uint32_t nth) { countdown_.store(nth, std::memory_order_relaxed); }

    // True exactly once, on the call the countdown was armed for.
    bool ShouldFail() {
        uint32_t current = countdown_.load(std::memory_order_relaxed);
        while (current != 0) {
            if (countdown_.compare_exchange_weak(current, current - 1, std::memory_order_relaxed)) {
                return current == 1;
            }
        }
        return false;
    }

private:
    std::atomic<uint32_t> countdown_{0};
};

} // namespace platform::kernel
