// Host hooks of the shell: probes for tests.
#pragma once

#include "../windef.h"

// How often SystemIdleTimerReset was called in this process.
WINBASEAPI DWORD WINAPI HostSystemIdleTimerResetCount(void);
// Whether the input panel is up.
WINBASEAPI BOOL WINAPI HostInputPanelUp(void);
