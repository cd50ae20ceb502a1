// The host's own entry points: boot, shut down, install drivers.
#include "boot/boot.h"
#include "boot/driver_install.h"
#include "boot/end_signals.h"
#include "kernel/host_settings.h"
#include "kernel/shutdown.h"

#include <host/devices.h>
#include <host/process.h>

WINBASEAPI BOOL WINAPI HostBootDevice(void) {
    return platform::boot::BootDevice() ? TRUE : FALSE;
}

WINBASEAPI void WINAPI HostShutdownDevice(void) {
    platform::kernel::RunShutdown();
}

WINBASEAPI int WINAPI HostInstallDrivers(const char* sourceFolder) {
    if (sourceFolder == nullptr) {
        return 0;
    }
    return platform::boot::InstallDrivers(sourceFolder, platform::GetHostSettings().rootFolder);
}

WINBASEAPI void WINAPI HostEndProgramOnSignals(void) {
    platform::boot::EndProgramOnSignals();
}
