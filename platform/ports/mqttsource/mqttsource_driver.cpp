// mqttsource.dll: a built-in port whose input is an MQTT subscription, as the key's
// "HostPath" names it ("mqtt://HOST[:PORT]/TOPIC"). It links the MQTT client library, so the
// device manager loads it, and with it that library, only when such a port is set.
#include <windows.h>

#include "kernel/input_wait.h"
#include "ports/mqttsource/mqtt_source_port.h"
#include "ports/serial/driver_shell.h"

platform::ports::DriverShell& platform::ports::Shell() {
    static auto* shell = new platform::ports::DriverShell(
        [](const platform::ports::PortAddress& address, DWORD& error) {
            return platform::ports::OpenMqttPort(address, platform::kernel::InputWaitSetting(),
                                                 error);
        });
    return *shell;
}
