// GetTickCount and Sleep over the host's monotonic clock.
#include <atomic>
#include <chrono>
#include <thread>

#include <host/kernel.h>
#include <winbase.h>

#include "kernel/entry_guard.h"

namespace {

// Relaxed order is enough, as no other data depends on the offset.
std::atomic<DWORD> tickOffset{0};

} // namespace

// The sum is unsigned, so an offset can bring the wrap close: at 5000 ms with an offset of
// 0xFFFFF000 (4096 below the wrap) the result is 904.
WINBASEAPI DWORD WINAPI GetTickCount(void) try {
    auto sinceBoot = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // Wraps at 2^32 ms, as the device's counter does.
    return static_cast<DWORD>(sinceBoot.count()) + tickOffset.load(std::memory_order_relaxed);
} catch (...) {
    return platform::kernel::FailedCall<DWORD>(0);
}

WINBASEAPI void WINAPI Sleep(DWORD milliseconds) try {
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    // Taken as a plain number, INFINITE would end after about 49.7 days; the loop never returns.
    if (milliseconds == INFINITE) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(24));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
} catch (...) {
    platform::kernel::FailedCall();
}

WINBASEAPI void WINAPI HostSetTickCountOffset(DWORD offset) try {
    tickOffset.store(offset, std::memory_order_relaxed);
} catch (...) {
    platform::kernel::FailedCall();
}
