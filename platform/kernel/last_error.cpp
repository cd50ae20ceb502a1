#include <winbase.h>

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

WINBASEAPI DWORD WINAPI GetLastError(void) {
    return lastError;
}

WINBASEAPI void WINAPI SetLastError(DWORD errorCode) {
    lastError = errorCode;
}
