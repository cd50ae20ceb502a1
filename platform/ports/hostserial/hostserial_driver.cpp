// hostserial.dll: a built-in port backed by a host tty named by the key's "HostPath".
#include <windows.h>

#include "ports/hostserial/host_serial_port.h"
#include "ports/serial/driver_key.h"
#include "ports/serial/driver_shell.h"

namespace {

platform::ports::DriverShell& Shell() {
    // Never destroyed: the host's shutdown deinitialises the devices from exit(), after the
    // statics of the library may already be gone.
    static auto* shell = new platform::ports::DriverShell(&platform::ports::HostSerialPort::Open);
    return *shell;
}

} // namespace

extern "C" __attribute__((visibility("default"))) DWORD_PTR COM_Init(LPCWSTR registryPath,
                                                                     LPCVOID) {
    std::string hostPath = platform::ports::ReadHostPath(registryPath);
    if (hostPath.empty()) {
        SetLastError(ERROR_BADKEY);
        return 0;
    }
    return Shell().Init(std::move(hostPath));
}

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
