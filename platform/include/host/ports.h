// Host-side controls of the built-in ports.
#pragma once

#include "../windef.h"

// Writes HKEY_LOCAL_MACHINE\Drivers\BuiltIn from FORKLINE_PORTS or the host's serial
// devices, as the boot does; tests call it instead of booting.
WINBASEAPI void WINAPI HostRegisterBuiltInPorts(void);
