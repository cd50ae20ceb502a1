// hostserial.dll: a built-in port backed by a host tty named by the key's "HostPath".
#include <windows.h>

#include "kernel/input_wait.h"
#include "ports/hostserial/host_serial_port.h"
#include "ports/serial/driver_shell.h"

platform::ports::DriverShell& platform::ports::Shell() {
    static auto* shell = new platform::ports::DriverShell(
        [](const platform::ports::PortAddress& address, DWORD& error) {
            return platform::ports::HostSerialPort::Open(
                address, platform::kernel::InputWaitSetting(), error);
        });
    return *shell;
}
