/*
 * Keeps the bottom-first list of top-level windows in stacking order and picks the foreground
 * window from it. Raising moves a window to the end of the list, followed by the windows it owns,
 * and then shifts topmost windows behind all others.
 */
#include "user/z_order.h"

#include <algorithm>

#include "user/window_system.h"

namespace platform::user {
namespace {

bool IsTopmostLocked(HWND handle) {
    std::shared_ptr<Window> window = FindWindowLocked(handle);
    return window && (window->exStyle & WS_EX_TOPMOST) != 0;
}

void MoveToTopLocked(HWND handle) {
    auto& order = System().zOrder;
    std::erase(order, handle);
    order.push_back(handle);
    // Windows it owns stay above it.
    std::vector<HWND> owned;
    for (HWND other : order) {
        std::shared_ptr<Window> window = FindWindowLocked(other);
        if (window && window->owner == handle) {
            owned.push_back(other);
        }
    }
    for (HWND other : owned) {
        MoveToTopLocked(other);
    }
}

} // namespace

void RaiseLocked(HWND topLevel) {
    MoveToTopLocked(topLevel);
    auto& order = System().zOrder;
    // Stable, so each group keeps its order: with T topmost, [A, T, B] becomes [A, B, T].
    std::stable_partition(order.begin(), order.end(),
                          [](HWND handle) { return !IsTopmostLocked(handle); });
}

void PickForegroundLocked() {
    WindowSystem& system = System();
    // Stays null when no window is visible.
    system.foreground = nullptr;
    for (auto handle = system.zOrder.rbegin(); handle != system.zOrder.rend(); ++handle) {
        std::shared_ptr<Window> window = FindWindowLocked(*handle);
        if (window && window->visible) {
            system.foreground = *handle;
            return;
        }
    }
}

} // namespace platform::user
