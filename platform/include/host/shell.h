// Host hooks of the shell: probes for tests.
#pragma once

#include "../windef.h"

// How often SystemIdleTimerReset was called in this process.
WINBASEAPI DWORD HostSystemIdleTimerResetCount(void);
// Whether the input panel is up.
WINBASEAPI BOOL HostInputPanelUp(void);
