// The entry points every built-in port driver routes to its shell unchanged; each driver
// library adds its own COM_Init and Shell().
#include <windows.h>

#include "ports/serial/driver_shell.h"

using platform::ports::Shell;

extern "C" __attribute__((visibility("default"))) BOOL COM_Deinit(DWORD_PTR device) {
    return Shell().Deinit(device);
}

extern "C" __attribute__((visibility("default"))) DWORD_PTR COM_Open(DWORD_PTR device, DWORD,
                                                                     DWORD) {
    return Shell().Open(device);
}

extern "C" __attribute__((visibility("default"))) BOOL COM_Close(DWORD_PTR opener) {
    return Shell().Close(opener);
}

extern "C" __attribute__((visibility("default"))) DWORD COM_Read(DWORD_PTR opener, LPVOID buffer,
                                                                 DWORD count) {
    return Shell().Read(opener, buffer, count);
}

extern "C" __attribute__((visibility("default"))) DWORD COM_Write(DWORD_PTR opener, LPCVOID bytes,
                                                                  DWORD count) {
    return Shell().Write(opener, bytes, count);
}

extern "C" __attribute__((visibility("default"))) BOOL COM_IOControl(DWORD_PTR opener, DWORD code,
                                                                     PBYTE input, DWORD inputSize,
                                                                     PBYTE output, DWORD outputSize,
                                                                     PDWORD outputCount) {
    return Shell().IoControl(opener, code, input, inputSize, output, outputSize, outputCount);
}
