// Modal dialogs: the loop that runs them and the dialog-unit arithmetic.
#pragma once

#include "user/window_system.h"

namespace platform::user {

// Runs the calling thread's messages until the dialog ends; false when WM_QUIT came first
// (it is posted again for the outer loop).
bool RunModalLoop(HWND dialog);

struct BaseUnits {
    int x = 0;
    int y = 0;
};
BaseUnits BaseUnitsForPointSize(int pointSize);
RECT DialogUnitsToPixels(const RECT& rect, BaseUnits units);

} // namespace platform::user
