// hostserial.dll: a built-in port backed by a host tty named by the key's "HostPath".
#include <windows.h>

#include "kernel/entry_guard.h"
#include "ports/hostserial/host_serial_port.h"
#include "ports/serial/driver_key.h"
#include "ports/serial/driver_shell.h"

platform::ports::DriverShell& platform::ports::Shell() {
    static auto* shell = new platform::ports::DriverShell(
        [](const platform::ports::PortAddress& address, DWORD& error) {
            return platform::ports::HostSerialPort::Open(
                address, platform::kernel::InputWaitSetting(), error);
        });
    return *shell;
}

extern "C" __attribute__((visibility("default"))) DWORD_PTR COM_Init(LPCWSTR registryPath,
                                                                     LPCVOID) try {
    std::string hostPath = platform::ports::ReadHostPath(registryPath);
    if (hostPath.empty()) {
        SetLastError(ERROR_BADKEY);
        return 0;
    }
    return platform::ports::Shell().Init(std::move(hostPath),
                                         platform::ports::ReadPortName(registryPath));
} catch (...) {
    return platform::kernel::FailedCall<DWORD_PTR>(0);
}
