// The host's own entry points: boot, shut down, install drivers.
#include "boot/boot.h"
#include "boot/driver_install.h"
#include "kernel/host_settings.h"
#include "kernel/shutdown.h"

#include <host/devices.h>
#include <host/process.h>

WINBASEAPI void WINAPI HostBootDevice(void) {
    platform::boot::BootDevice();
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
