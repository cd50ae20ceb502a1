// Creating, destroying, showing, enabling and activating windows, and the keyboard focus.
#include <winbase.h>
#include <winuser.h>

#include "kernel/entry_guard.h"
#include "kernel/utf.h"
#include "user/messaging.h"
#include "user/window_tree.h"
#include "user/z_order.h"

using namespace platform::user;

namespace {

// True when the focus is on the top-level window itself or on a control anywhere inside it.
bool FocusInside(const ThreadQueue& queue, HWND topLevel) {
    return queue.focus != nullptr && TopLevelOf(queue.focus) == topLevel;
}

} // namespace

WINBASEAPI HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName,
                                       DWORD style, int x, int y, int width, int height,
                                       HWND parent, HMENU menu, HINSTANCE instance,
                                       LPVOID parameter) try {
    // Classes are found by name only. A small integer passed in place of the pointer must not be
    // read as text, so it ends in the same error as an unknown name.
    const WindowClass* windowClass = className != nullptr && !IS_INTRESOURCE(className)
                                         ? FindWindowClass(platform::WideView(className))
                                         : nullptr;
    if (windowClass == nullptr) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (parent != nullptr && !IsLocalHandle(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    CreateRequest request;
    request.windowClass = windowClass;
    request.exStyle = exStyle;
    request.style = style;
    request.text = windowName != nullptr ? std::u16string(windowName) : std::u16string();
    // Turns position and size into corners, with negative sizes counted as zero: x 10 and width 50
    // give a right edge of 60, while width -5 gives 10.
    request.rect = RECT{x, y, x + (width > 0 ? width : 0), y + (height > 0 ? height : 0)};
    request.parent = parent;
    // For child windows the menu argument carries the control's identifier, so the handle is read
    // as a number.
    request.id = static_cast<int>(reinterpret_cast<intptr_t>(menu));
    request.instance = instance;
    DWORD error = 0;
    HWND window = CreateWindowFromRequest(request, error);
    // The error is filled in by the creation and becomes the thread's last error only when there
    // is no window.
    if (window == nullptr) {
        SetLastError(error);
    }
    return window;
} catch (...) {
    return platform::kernel::FailedCall<HWND>(nullptr);
}

WINBASEAPI BOOL WINAPI DestroyWindow(HWND window) try {
    {
        std::shared_ptr<ThreadQueue> queue = CurrentQueue();
        std::lock_guard guard(System().lock);
        std::shared_ptr<Window> found = FindWindowLocked(window);
        if (!found) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Only the owning thread may destroy a window. As the caller is that thread, another
        // thread cannot destroy the window through this function once the lock is released below.
        if (found->thread != queue) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    DestroyWindowTree(window);
    RestoreForegroundFocus();
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI IsWindow(HWND window) try {
    std::lock_guard guard(System().lock);
    return FindWindowLocked(window) ? TRUE : FALSE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI ShowWindow(HWND window, int command) try {
    bool wasVisible = false;
    bool dropFocus = false;
    {
        std::shared_ptr<ThreadQueue> queue = CurrentQueue();
        std::lock_guard guard(System().lock);
        std::shared_ptr<Window> found = FindWindowLocked(window);
        if (!found) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasVisible = found->visible;
        WindowSystem& system = System();
        if (command == SW_HIDE) {
            found->visible = false;
            if (!found->IsChild()) {
                dropFocus = found->thread == queue && FocusInside(*queue, window);
                if (system.foreground == window) {
                    PickForegroundLocked();
                }
            }
        } else {
            found->visible = true;
            found->shownOnce = true;
            bool activate =
                command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && command != SW_MINIMIZE;
            if (!found->IsChild() && activate) {
                RaiseLocked(window);
                system.foreground = window;
            }
        }
        ScreenChangedLocked();
    }
    if (dropFocus) {
        SetFocus(nullptr);
    }
    if (command == SW_HIDE) {
        RestoreForegroundFocus();
    }
    return wasVisible ? TRUE : FALSE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI IsWindowVisible(HWND window) try {
    std::lock_guard guard(System().lock);
    std::shared_ptr<Window> found = FindWindowLocked(window);
    // Unlike the flag ShowWindow returns, this asks ShownLocked, the same test that decides a
    // control's visibility in a snapshot.
    return found && ShownLocked(*found) ? TRUE : FALSE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI EnableWindow(HWND window, BOOL enable) try {
    bool wasDisabled = false;
    {
        std::lock_guard guard(System().lock);
        std::shared_ptr<Window> found = FindWindowLocked(window);
        if (!found) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasDisabled = !found->enabled;
        found->enabled = enable != FALSE;
        if (!found->enabled) {
            // A disabled control lets go of the stylus and closes its open list.
            found->control.pressed = false;
            found->control.droppedDown = false;
        }
        ScreenChangedLocked();
    }
    // True only when the state really changed: a disabled window being enabled compares true with
    // true, while enabling an enabled one compares false with true and sends nothing.
    if (wasDisabled == (enable != FALSE)) {
        // Told without waiting: a message box may disable the window of a thread that is
        // blocked, and must not wait for it.
        NotifyWindow(window, WM_ENABLE, enable != FALSE ? TRUE : FALSE, 0);
    }
    return wasDisabled ? TRUE : FALSE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI IsWindowEnabled(HWND window) try {
    std::lock_guard guard(System().lock);
    std::shared_ptr<Window> found = FindWindowLocked(window);
    return found && found->enabled ? TRUE : FALSE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI SetForegroundWindow(HWND window) try {
    {
        std::lock_guard guard(System().lock);
        // A child is accepted too, and the top-level window it sits in is brought forward.
        HWND topLevel = TopLevelOf(window);
        if (topLevel == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        RaiseLocked(topLevel);
        // A hidden window is raised in the order but does not become the foreground window, and
        // the call still returns TRUE.
        if (FindWindowLocked(topLevel)->visible) {
            System().foreground = topLevel;
        }
        ScreenChangedLocked();
    }
    RestoreForegroundFocus();
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI HWND WINAPI GetForegroundWindow(void) try {
    std::lock_guard guard(System().lock);
    return System().foreground;
} catch (...) {
    return platform::kernel::FailedCall<HWND>(nullptr);
}

// Moves the calling thread's focus, and null takes it away. Null comes back both on failure and
// when nothing had the focus, so the last error has to tell them apart.
WINBASEAPI HWND WINAPI SetFocus(HWND window) try {
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    HWND previous = nullptr;
    {
        std::lock_guard guard(System().lock);
        if (window != nullptr) {
            std::shared_ptr<Window> found = FindWindowLocked(window);
            if (!found) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            if (found->thread != queue) {
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            // Remembered on the top-level window even when the focus is already there, and kept
            // when the focus is later cleared with null.
            if (std::shared_ptr<Window> top = FindWindowLocked(TopLevelOf(window))) {
                top->lastFocus = window;
            }
        }
        previous = queue->focus;
        // No messages when nothing moves, so a handler that sets the focus to where it already is
        // does not start another round.
        if (previous == window) {
            return previous;
        }
        // Stored before either message goes out, so a WM_KILLFOCUS handler that calls GetFocus
        // already sees the new window.
        queue->focus = window;
        ScreenChangedLocked();
    }
    // Both handlers run without the lock and may call back into this API. Each message names the
    // other window in wParam, null when there is none.
    if (previous != nullptr) {
        CallWindowProcedure(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    }
    if (window != nullptr) {
        CallWindowProcedure(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    }
    return previous;
} catch (...) {
    return platform::kernel::FailedCall<HWND>(nullptr);
}

WINBASEAPI HWND WINAPI GetFocus(void) try {
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::lock_guard guard(System().lock);
    // This is the calling thread's focus. It can be null while a window of another thread has the
    // focus, whereas the foreground window is shared by all threads.
    return queue->focus;
} catch (...) {
    return platform::kernel::FailedCall<HWND>(nullptr);
}
