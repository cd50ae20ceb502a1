// Common controls.
#pragma once

#include "windef.h"

#ifndef RC_INVOKED
// It takes nothing and returns nothing, so callers cannot detect failure.
WINBASEAPI void WINAPI InitCommonControls(void);
#endif
