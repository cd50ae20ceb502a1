// Small helpers the control procedures share: reading and changing a control's state under
// the window system's lock, and the point a stylus message carries.
#pragma once

#include <type_traits>

#include "user/window_system.h"

namespace platform::user {

// Runs `action` on the window under the lock; false when the window is gone.
template <typename Action> bool ChangeWindow(HWND handle, Action action) {
    std::lock_guard guard(System().lock);
    std::shared_ptr<Window> window = FindWindowLocked(handle);
    if (!window) {
        return false;
    }
    action(*window);
    ScreenChangedLocked();
    return true;
}

// Returns what `action` returns on the window under the lock, or `fallback`.
template <typename Action, typename Result>
Result ReadWindow(HWND handle, Result fallback, Action action) {
    std::lock_guard guard(System().lock);
    std::shared_ptr<Window> window = FindWindowLocked(handle);
    return window ? static_cast<Result>(action(*window)) : fallback;
}

// The client point of a stylus message, as a screen point of the window.
inline POINT ScreenPointOf(HWND handle, LPARAM lParam) {
    POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    std::lock_guard guard(System().lock);
    if (std::shared_ptr<Window> window = FindWindowLocked(handle)) {
        RECT rect = ScreenRectLocked(*window);
        point.x += rect.left;
        point.y += rect.top;
    }
    return point;
}

} // namespace platform::user
