// Common controls.
#pragma once

#include "windef.h"

WINBASEAPI void WINAPI InitCommonControls(void);
