// mqttsource.dll: a built-in port whose input is an MQTT subscription, as the key's
// "HostPath" names it ("mqtt://HOST[:PORT]/TOPIC"). It links the MQTT client library, so the
// device manager loads it, and with it that library, only when such a port is set.
#include <windows.h>

#include "kernel/entry_guard.h"
#include "ports/mqttsource/mqtt_source_port.h"
#include "ports/serial/driver_key.h"
#include "ports/serial/driver_shell.h"

platform::ports::DriverShell& platform::ports::Shell() {
    static auto* shell = new platform::ports::DriverShell(
        [](const platform::ports::PortAddress& address, DWORD& error) {
            return platform::ports::OpenMqttPort(address, platform::kernel::InputWaitSetting(),
                                                 error);
        });
    return *shell;
}

extern "C" __attribute__((visibility("default"))) DWORD_PTR COM_Init(LPCWSTR registryPath,
                                                                     LPCVOID) try {
    std::string source = platform::ports::ReadHostPath(registryPath);
    if (source.empty()) {
        SetLastError(ERROR_BADKEY);
        return 0;
    }
    return platform::ports::Shell().Init(std::move(source),
                                         platform::ports::ReadPortName(registryPath));
} catch (...) {
    return platform::kernel::FailedCall<DWORD_PTR>(0);
}
