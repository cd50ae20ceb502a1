// Host extras of the device manager.
#pragma once

#include "../windef.h"

// Copies every "NAME.so" of the host folder `sourceFolder` into the device root as
// "NAME.dll" when missing or different, as the boot does from the "drivers" folder beside
// libcoredll.so. Returns the number of files written.
WINBASEAPI int WINAPI HostInstallDrivers(const char* sourceFolder);
