// The host process around a program: bringing the device up and shutting it down in order.
#pragma once

#include "../windef.h"

// Installs the drivers, rebuilds and activates the built-in ports; once per process. The
// device manager does this itself on first use; the executable's main calls it up front.
WINBASEAPI void WINAPI HostBootDevice(void);

// Runs every shutdown stage now (windows, devices, registry, kernel); later calls and the one
// at exit do nothing.
WINBASEAPI void WINAPI HostShutdownDevice(void);
