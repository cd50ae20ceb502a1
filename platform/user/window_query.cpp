// Window text, geometry, long values, enumeration and the default window procedure.
#include <unistd.h>

#include <winbase.h>
#include <winuser.h>

#include "kernel/entry_guard.h"
#include "kernel/host_settings.h"
#include "user/messaging.h"
#include "user/remote_windows.h"
#include "user/text_buffer.h"

using namespace platform::user;

namespace {

// Searches the provider's current list for the handle. On false, with no provider or no match,
// `title` is left untouched.
bool RemoteTitle(HWND window, std::u16string& title) {
    std::shared_ptr<RemoteWindowProvider> provider = GetRemoteWindowProvider();
    if (!provider) {
        return false;
    }
    for (const RemoteWindow& remote : provider->ListRemoteWindows()) {
        if (remote.handle == window) {
            title = remote.title;
            return true;
        }
    }
    return false;
}

// The text as the window keeps it. Every class here keeps what it shows in `text`, so the
// text of a window whose thread is busy can still be read.
bool WindowText(HWND window, std::u16string& text) {
    // A handle from another process, or null, goes to the provider, and the window system's lock
    // is not held while it is asked.
    if (!IsLocalHandle(window)) {
        return RemoteTitle(window, text);
    }
    std::lock_guard guard(System().lock);
    std::shared_ptr<Window> found = FindWindowLocked(window);
    if (!found) {
        return false;
    }
    // Copied while the lock is held, so the callers can measure it or copy it out after the lock
    // is released.
    text = found->text;
    return true;
}

} // namespace

WINBASEAPI BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text) try {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The text travels as a message, so the window's own procedure decides how to store it.
    // DefWindowProcW answers TRUE once it has done so; a result of zero or below is reported as
    // failure.
    return SendToWindow(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) > 0 ? TRUE : FALSE;
} catch (...) {
    // The handler covers the whole body, so an exception such as a failed allocation is caught
    // here instead of unwinding into the API's caller. The argument is this function's failure
    // value; the other entry points follow the same pattern.
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI int WINAPI GetWindowTextW(HWND window, LPWSTR text, int maximumCount) try {
    std::u16string value;
    if (!WindowText(window, value)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        CopyBounded(u"", text, maximumCount);
        return 0;
    }
    return CopyBounded(value, text, maximumCount);
} catch (...) {
    return platform::kernel::FailedCall(0);
}

WINBASEAPI int WINAPI GetWindowTextLengthW(HWND window) try {
    std::u16string value;
    if (!WindowText(window, value)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        // An empty text also has length zero; only this path sets the last error.
        return 0;
    }
    // Counts UTF-16 units without a terminator, so a buffer for the whole text needs one more:
    // "OK" gives 2 and needs 3.
    return static_cast<int>(value.size());
} catch (...) {
    return platform::kernel::FailedCall(0);
}

WINBASEAPI BOOL WINAPI GetWindowRect(HWND window, LPRECT rect) try {
    // Held for the whole call, because ScreenRectLocked looks up each ancestor of a child window.
    std::lock_guard guard(System().lock);
    std::shared_ptr<Window> found = FindWindowLocked(window);
    if (!found || rect == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = ScreenRectLocked(*found);
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

// The client area is the whole window rect moved to the origin, with nothing taken off for a
// frame: {10, 20, 110, 70} gives {0, 0, 100, 50}.
WINBASEAPI BOOL WINAPI GetClientRect(HWND window, LPRECT rect) try {
    std::lock_guard guard(System().lock);
    std::shared_ptr<Window> found = FindWindowLocked(window);
    if (!found || rect == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = RECT{0, 0, found->rect.right - found->rect.left, found->rect.bottom - found->rect.top};
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height,
                                  BOOL repaint) try {
    std::lock_guard guard(System().lock);
    std::shared_ptr<Window> found = FindWindowLocked(window);
    if (!found) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Stored as edges, with a negative size treated as zero: x 5, y 5, width -3, height 20 gives
    // {5, 5, 5, 25}. For a child, x and y are relative to the parent's client area.
    found->rect = RECT{x, y, x + (width > 0 ? width : 0), y + (height > 0 ? height : 0)};
    // Done for each move, whatever `repaint` says.
    ScreenChangedLocked();
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI HWND WINAPI GetParent(HWND window) try {
    std::lock_guard guard(System().lock);
    std::shared_ptr<Window> found = FindWindowLocked(window);
    if (!found) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Top-level windows report their owner here. A window with neither parent nor owner gives null
    // without an error being set.
    return found->IsChild() ? found->parent : found->owner;
} catch (...) {
    return platform::kernel::FailedCall<HWND>(nullptr);
}

WINBASEAPI LONG WINAPI GetWindowLongW(HWND window, int index) try {
    std::lock_guard guard(System().lock);
    std::shared_ptr<Window> found = FindWindowLocked(window);
    if (!found) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The DWL_ slots exist for dialogs only; on another kind of window they end up as an invalid
    // index, like an unknown one.
    bool dialog = found->kind == WindowKind::Dialog;
    switch (index) {
    case GWL_STYLE:
        return static_cast<LONG>(found->style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(found->exStyle);
    case GWL_ID:
        return found->id;
    case GWL_USERDATA:
        return found->userData;
    case DWL_MSGRESULT:
        if (dialog) {
            return found->dialog.messageResult;
        }
        break;
    case DWL_USER:
        if (dialog) {
            return found->dialog.user;
        }
        break;
    default:
        break;
    }
    // Procedures do not fit in 32 bits here.
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
} catch (...) {
    return platform::kernel::FailedCall<LONG>(0);
}

WINBASEAPI LONG WINAPI SetWindowLongW(HWND window, int index, LONG value) try {
    std::lock_guard guard(System().lock);
    std::shared_ptr<Window> found = FindWindowLocked(window);
    if (!found) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    bool dialog = found->kind == WindowKind::Dialog;
    LONG* slot = nullptr;
    // The old styles are read before the switch, since its cases overwrite them. They are DWORD
    // fields, so they cannot go through the LONG `slot` as the other values do.
    LONG styleValue = static_cast<LONG>(found->style);
    LONG exStyleValue = static_cast<LONG>(found->exStyle);
    switch (index) {
    case GWL_STYLE:
        // Changes the style bits alone. `visible` and `enabled` are separate fields, set from the
        // style when the window is created, and stay as they are.
        found->style = static_cast<DWORD>(value);
        ScreenChangedLocked();
        return styleValue;
    case GWL_EXSTYLE:
        // A changed WS_EX_TOPMOST bit does not restack anything by itself; the z-order reads it at
        // the next RaiseLocked.
        found->exStyle = static_cast<DWORD>(value);
        return exStyleValue;
    case GWL_ID:
        slot = &found->id;
        break;
    case GWL_USERDATA:
        slot = &found->userData;
        break;
    case DWL_MSGRESULT:
        slot = dialog ? &found->dialog.messageResult : nullptr;
        break;
    case DWL_USER:
        slot = dialog ? &found->dialog.user : nullptr;
        break;
    default:
        break;
    }
    // Null stands both for an unknown index and for a dialog slot asked of a window that is no
    // dialog.
    if (slot == nullptr) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG previous = *slot;
    *slot = value;
    // The previous value may itself be zero, so a zero result alone does not mean failure.
    return previous;
} catch (...) {
    return platform::kernel::FailedCall<LONG>(0);
}

WINBASEAPI DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD processId) try {
    std::lock_guard guard(System().lock);
    std::shared_ptr<Window> found = FindWindowLocked(window);
    if (!found) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The process id is optional. It is this process's own, because the lookup above finds only
    // windows in this process's table; a remote handle fails there.
    if (processId != nullptr) {
        *processId = static_cast<DWORD>(getpid());
    }
    return found->threadId;
} catch (...) {
    return platform::kernel::FailedCall<DWORD>(0);
}

WINBASEAPI BOOL WINAPI EnumWindows(WNDENUMPROC callback, LPARAM lParam) try {
    if (callback == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The handles are copied so that the callbacks run without the lock. The mutex is not
    // recursive, and a callback that called GetWindowRect, for example, would otherwise lock it
    // twice. A window may therefore be gone by the time its handle is passed on.
    std::vector<HWND> handles;
    {
        std::lock_guard guard(System().lock);
        const auto& order = System().zOrder;
        // The z-order is stored bottom first, so it is reversed to report the top window first:
        // [A, B, C] is passed on as C, B, A.
        handles.assign(order.rbegin(), order.rend());
    }
    if (std::shared_ptr<RemoteWindowProvider> provider = GetRemoteWindowProvider()) {
        for (const RemoteWindow& remote : provider->ListRemoteWindows()) {
            // This process's windows are already in the list from the z-order; taking them from
            // the provider as well would report them twice.
            if (!IsLocalHandle(remote.handle)) {
                handles.push_back(remote.handle);
            }
        }
    }
    for (HWND handle : handles) {
        if (!callback(handle, lParam)) {
            // The callback's own wish to stop also returns FALSE, but leaves the last error alone.
            return FALSE;
        }
    }
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI int WINAPI GetSystemMetrics(int index) try {
    const platform::HostSettings& settings = platform::GetHostSettings();
    switch (index) {
    case SM_CXSCREEN:
        return settings.screenWidth;
    case SM_CYSCREEN:
        return settings.screenHeight;
    // Only the screen size is answered; any other index gives 0 with no error set.
    default:
        return 0;
    }
} catch (...) {
    return platform::kernel::FailedCall(0);
}

WINBASEAPI LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam,
                                         LPARAM lParam) try {
    switch (message) {
    case WM_SETTEXT: {
        std::lock_guard guard(System().lock);
        std::shared_ptr<Window> found = FindWindowLocked(window);
        if (!found) {
            return FALSE;
        }
        // The window keeps its own string, which WindowText reads directly without sending a
        // message.
        found->text = TextOfParameter(lParam);
        ScreenChangedLocked();
        return TRUE;
    }
    case WM_GETTEXT: {
        std::lock_guard guard(System().lock);
        std::shared_ptr<Window> found = FindWindowLocked(window);
        // For WM_GETTEXT, wParam carries the buffer's size and lParam its address. An unknown
        // window gives 0.
        return found ? CopyBounded(found->text, reinterpret_cast<WCHAR*>(lParam),
                                   static_cast<int>(wParam))
                     : 0;
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard guard(System().lock);
        std::shared_ptr<Window> found = FindWindowLocked(window);
        return found ? static_cast<LRESULT>(found->text.size()) : 0;
    }
    case WM_CLOSE:
        // Called without the lock, since destroying a window runs window procedures, which must
        // not find it held.
        DestroyWindow(window);
        return 0;
    default:
        return 0;
    }
} catch (...) {
    return platform::kernel::FailedCall<LRESULT>(0);
}
