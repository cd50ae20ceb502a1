// Host-side controls of the built-in ports.
#pragma once

#include "../windef.h"

// Writes HKEY_LOCAL_MACHINE\Drivers\BuiltIn from FORKLINE_PORTS or the host's serial
// devices, as the boot does, and starts publishing program-activated ports. The boot calls
// it once; tests call it instead of booting.
WINBASEAPI void WINAPI HostRegisterBuiltInPorts(void);
