// The host's own entry points: boot, shut down, install drivers.
#include "boot/boot.h"
#include "boot/driver_install.h"
#include "kernel/entry_guard.h"
#include "kernel/host_settings.h"
#include "kernel/shutdown.h"

#include <host/devices.h>
#include <host/process.h>

WINBASEAPI void WINAPI HostBootDevice(void) try { platform::boot::BootDevice(); } catch (...) {
    platform::kernel::FailedCall();
}

WINBASEAPI void WINAPI HostShutdownDevice(void) try {
    platform::kernel::RunShutdown();
} catch (...) {
    platform::kernel::FailedCall();
}

WINBASEAPI int WINAPI HostInstallDrivers(const char* sourceFolder) try {
    if (sourceFolder == nullptr) {
        return 0;
    }
    return platform::boot::InstallDrivers(sourceFolder, platform::GetHostSettings().rootFolder);
} catch (...) {
    return platform::kernel::FailedCall(0);
}
