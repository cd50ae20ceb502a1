/*
 * Gathers the process's own top-level windows in one EnumWindows pass and then posts WM_CLOSE, so
 * the caller does not wait for a window that asks its user something first.
 */
#include "user/close_request.h"

#include <vector>

#include <windows.h>

namespace platform::user {
namespace {

struct OwnWindows {
    DWORD process = 0;
    std::vector<HWND> visible;
    std::vector<HWND> all;
};

BOOL CALLBACK CollectOwnWindow(HWND window, LPARAM lParam) {
    OwnWindows& own = *reinterpret_cast<OwnWindows*>(lParam);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == own.process) {
        own.all.push_back(window);
        if (IsWindowVisible(window)) {
            own.visible.push_back(window);
        }
    }
    // TRUE keeps the enumeration going past windows of other processes.
    return TRUE;
}

} // namespace

size_t RequestProgramClose() {
    OwnWindows own;
    own.process = GetCurrentProcessId();
    EnumWindows(CollectOwnWindow, reinterpret_cast<LPARAM>(&own));
    size_t posted = 0;
    for (HWND window : own.visible.empty() ? own.all : own.visible) {
        // A window may have gone since it was collected, so only successful posts count.
        if (PostMessageW(window, WM_CLOSE, 0, 0)) {
            ++posted;
        }
    }
    return posted;
}

} // namespace platform::user
