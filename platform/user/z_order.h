// The stacking of top-level windows: owned windows above their owners, topmost windows
// (message boxes) above all others; the foreground window is the top visible one.
#pragma once

#include <windef.h>

namespace platform::user {

// Both expect the window system's lock held.
void RaiseLocked(HWND topLevel);
// After the foreground window was hidden or destroyed: the top visible window takes over.
void PickForegroundLocked();

} // namespace platform::user
