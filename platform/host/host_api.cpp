// The host's own entry points: boot, shut down, install drivers.
#include "host/boot.h"
#include "host/driver_install.h"
#include "kernel/host_settings.h"
#include "kernel/shutdown.h"

#include <host/devices.h>
#include <host/process.h>

// After the first boot a repeat call does nothing, because BootDevice runs the work under a once
// flag.
WINBASEAPI void HostBootDevice(void) {
    platform::host::BootDevice();
}

WINBASEAPI void HostShutdownDevice(void) {
    platform::kernel::RunShutdown();
}

WINBASEAPI int HostInstallDrivers(const char* sourceFolder) {
    if (sourceFolder == nullptr) {
        // A null folder gives 0, the same result as finding nothing to write.
        return 0;
    }
    return platform::host::InstallDrivers(sourceFolder, platform::GetHostSettings().rootFolder);
}
