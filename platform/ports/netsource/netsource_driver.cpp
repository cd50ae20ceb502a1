// netsource.dll: a built-in port whose stream comes from the network, a TCP server or UDP
// datagrams, as the key's "HostPath" names it ("tcp:HOST:PORT", "udp:[ADDRESS:]PORT").
#include <windows.h>

#include "kernel/input_wait.h"
#include "ports/netsource/net_source_port.h"
#include "ports/serial/driver_shell.h"

platform::ports::DriverShell& platform::ports::Shell() {
    static auto* shell = new platform::ports::DriverShell(
        [](const platform::ports::PortAddress& address, DWORD& error) {
            return platform::ports::NetSourcePort::Open(
                address.hostPath,
                platform::ports::NetSourceOptions{address.portName,
                                                  platform::kernel::InputWaitSetting()},
                error);
        });
    return *shell;
}
