// SystemIdleTimerReset: the device has no idle timer to reset here; the calls are counted so
// that tests can see a program keeping the device awake.
#include <atomic>

#include <winuser.h>

#include <host/shell.h>

namespace {

std::atomic<DWORD> resetCount{0};

} // namespace

WINBASEAPI void WINAPI SystemIdleTimerReset(void) {
    resetCount.fetch_add(1, std::memory_order_relaxed);
}

WINBASEAPI DWORD WINAPI HostSystemIdleTimerResetCount(void) {
    return resetCount.load(std::memory_order_relaxed);
}
