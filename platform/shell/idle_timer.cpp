// SystemIdleTimerReset: the device has no idle timer to reset here; the calls are counted so
// that tests can see a program keeping the device awake.
#include <atomic>

#include <winuser.h>

#include <host/shell.h>

#include "kernel/entry_guard.h"

namespace {

std::atomic<DWORD> resetCount{0};

} // namespace

WINBASEAPI void WINAPI SystemIdleTimerReset(void) try {
    resetCount.fetch_add(1, std::memory_order_relaxed);
} catch (...) {
    platform::kernel::FailedCall();
}

WINBASEAPI DWORD WINAPI HostSystemIdleTimerResetCount(void) try {
    return resetCount.load(std::memory_order_relaxed);
} catch (...) {
    return platform::kernel::FailedCall<DWORD>(0);
}
