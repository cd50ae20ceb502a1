// DebugBreak: a trap for an attached debugger, or a handler that tests install.
#include <atomic>
#include <csignal>

#include <host/kernel.h>
#include <winbase.h>

#include "kernel/entry_guard.h"

namespace {

std::atomic<HOST_DEBUG_BREAK_HANDLER> breakHandler{nullptr};

} // namespace

WINBASEAPI void WINAPI DebugBreak(void) try {
    HOST_DEBUG_BREAK_HANDLER handler = breakHandler.load();
    if (handler != nullptr) {
        handler();
        return;
    }
    raise(SIGTRAP);
} catch (...) {
    platform::kernel::FailedCall();
}

WINBASEAPI HOST_DEBUG_BREAK_HANDLER WINAPI
HostSetDebugBreakHandler(HOST_DEBUG_BREAK_HANDLER fn) try {
    return breakHandler.exchange(fn);
} catch (...) {
    return platform::kernel::FailedCall<HOST_DEBUG_BREAK_HANDLER>(nullptr);
}
