/*
 * Keeps one last-error code per thread, so a failure on one thread never overwrites another
 * thread's code.
 */
#include <winbase.h>

#include "kernel/entry_guard.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

WINBASEAPI DWORD WINAPI GetLastError(void) try { return lastError; } catch (...) {
    return platform::kernel::FailedCall<DWORD>(0);
}

WINBASEAPI void WINAPI SetLastError(DWORD errorCode) try { lastError = errorCode; } catch (...) {
    platform::kernel::FailedCall();
}
