// nmeasim.dll: a built-in port with a GPS receiver's NMEA stream and no hardware behind it.
#include <windows.h>

#include "kernel/entry_guard.h"
#include "ports/nmeasim/simulated_port.h"
#include "ports/serial/driver_shell.h"

platform::ports::DriverShell& platform::ports::Shell() {
    static auto* shell = new platform::ports::DriverShell(&platform::ports::SimulatedPort::Open);
    return *shell;
}

extern "C" __attribute__((visibility("default"))) DWORD_PTR COM_Init(LPCWSTR, LPCVOID) try {
    return platform::ports::Shell().Init({});
} catch (...) {
    return platform::kernel::FailedCall<DWORD_PTR>(0);
}
