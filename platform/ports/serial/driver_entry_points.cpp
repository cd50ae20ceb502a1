// The entry points every built-in port driver routes to its shell unchanged; each driver
// library adds its own Shell() and COM_Init (driver_key.cpp's for one whose key names a host
// path).
#include <windows.h>

#include "kernel/entry_guard.h"
#include "ports/serial/driver_shell.h"

using platform::ports::Shell;

// The catch covers the whole body, including the call to Shell() itself, so an exception ends here
// and does not cross the C boundary into the caller. Deinit returns TRUE even for an unknown
// handle, so failure can come only from the catch.
extern "C" __attribute__((visibility("default"))) BOOL COM_Deinit(DWORD_PTR device) try {
    return Shell().Deinit(device);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

// The two unnamed arguments are dropped, so no access or sharing mode reaches the shell; its rule
// of one opener per device decides alone.
extern "C" __attribute__((visibility("default"))) DWORD_PTR COM_Open(DWORD_PTR device, DWORD,
                                                                     DWORD) try {
    return Shell().Open(device);
} catch (...) {
    // 0 can mean failure because the shell numbers its handles from 1.
    return platform::kernel::FailedCall<DWORD_PTR>(0);
}

extern "C" __attribute__((visibility("default"))) BOOL COM_Close(DWORD_PTR opener) try {
    return Shell().Close(opener);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

extern "C" __attribute__((visibility("default"))) DWORD COM_Read(DWORD_PTR opener, LPVOID buffer,
                                                                 DWORD count) try {
    return Shell().Read(opener, buffer, count);
} catch (...) {
    // A read may rightly return 0, as it does for a zero count, so failure needs this other value,
    // the same one the shell returns.
    return platform::kernel::FailedCall<DWORD>(0xFFFFFFFFu);
}

extern "C" __attribute__((visibility("default"))) DWORD COM_Write(DWORD_PTR opener, LPCVOID bytes,
                                                                  DWORD count) try {
    return Shell().Write(opener, bytes, count);
} catch (...) {
    return platform::kernel::FailedCall<DWORD>(0xFFFFFFFFu);
}

extern "C" __attribute__((visibility("default"))) BOOL COM_IOControl(DWORD_PTR opener, DWORD code,
                                                                     PBYTE input, DWORD inputSize,
                                                                     PBYTE output, DWORD outputSize,
                                                                     PDWORD outputCount) try {
    return Shell().IoControl(opener, code, input, inputSize, output, outputSize, outputCount);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}
