// The host's own entry points: boot, shut down, install drivers.
#include "boot/boot.h"
#include "boot/driver_install.h"
#include "boot/end_signals.h"
#include "kernel/entry_guard.h"
#include "kernel/host_settings.h"
#include "kernel/shutdown.h"

#include <host/devices.h>
#include <host/process.h>

// The try block spans the whole function body, as in the other entry points here, so an exception
// goes to FailedCall instead of straight into the caller.
WINBASEAPI BOOL WINAPI HostBootDevice(void) try {
    return platform::boot::BootDevice() ? TRUE : FALSE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI void WINAPI HostShutdownDevice(void) try {
    platform::kernel::RunShutdown();
} catch (...) {
    platform::kernel::FailedCall();
}

WINBASEAPI int WINAPI HostInstallDrivers(const char* sourceFolder) try {
    // Must be tested before the call, which builds a std::string from the pointer. A result of 0
    // can also mean that every driver was already up to date.
    if (sourceFolder == nullptr) {
        return 0;
    }
    return platform::boot::InstallDrivers(sourceFolder, platform::GetHostSettings().rootFolder);
} catch (...) {
    return platform::kernel::FailedCall(0);
}

WINBASEAPI void WINAPI HostEndProgramOnSignals(void) try {
    platform::boot::EndProgramOnSignals();
} catch (...) {
    platform::kernel::FailedCall();
}
