// mqttsource.dll: a built-in port whose input is an MQTT subscription, as the key's
// "HostPath" names it ("mqtt://HOST[:PORT]/TOPIC"). It links the MQTT client library, so the
// device manager loads it, and with it that library, only when such a port is set.
#include <string>

#include <windows.h>
#include <winreg.h>

#include "kernel/entry_guard.h"
#include "ports/mqttsource/mqtt_source_port.h"
#include "ports/serial/driver_key.h"
#include "ports/serial/driver_shell.h"

namespace {

// The key's "Index": n of "COMn:", which names the port in its lines and its status.
bool ReadPortIndex(LPCWSTR registryPath, DWORD& index) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, registryPath, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    DWORD size = sizeof index;
    const LONG status = RegQueryValueExW(key, TEXT("Index"), nullptr, &type,
                                         reinterpret_cast<BYTE*>(&index), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof index;
}

} // namespace

platform::ports::DriverShell& platform::ports::Shell() {
    static auto* shell = new platform::ports::DriverShell(&platform::ports::OpenMqttPort);
    return *shell;
}

extern "C" __attribute__((visibility("default"))) DWORD_PTR COM_Init(LPCWSTR registryPath,
                                                                     LPCVOID) try {
    std::string source = platform::ports::ReadHostPath(registryPath);
    DWORD index = 0;
    if (source.empty() || !ReadPortIndex(registryPath, index)) {
        SetLastError(ERROR_BADKEY);
        return 0;
    }
    // The opener is given the port's entry as FORKLINE_PORTS wrote it.
    return platform::ports::Shell().Init("COM" + std::to_string(index) + "=" + source);
} catch (...) {
    return platform::kernel::FailedCall<DWORD_PTR>(0);
}
