// The host process around a program: bringing the device up and shutting it down in order.
#pragma once

#include "../windef.h"

// Installs the drivers, rebuilds and activates the built-in ports; once per process. The
// device manager does this itself on first use; the executable's main calls it up front.
// FALSE when the host settings forbid the device to come up (an unknown FORKLINE_PORT_GROUP,
// a runtime folder that is not this user's alone); standard error says why.
WINBASEAPI BOOL WINAPI HostBootDevice(void);

// Runs every shutdown stage now (windows, devices, registry, kernel); later calls and the one
// at exit do nothing.
WINBASEAPI void WINAPI HostShutdownDevice(void);

// From now on SIGTERM, SIGINT and SIGHUP end the program as a close request to its windows
// does. Call it first in main, before any thread exists (the signals are blocked in the
// calling thread and watched on a thread of their own).
WINBASEAPI void WINAPI HostEndProgramOnSignals(void);
