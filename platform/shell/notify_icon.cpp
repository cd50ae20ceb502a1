// Shell_NotifyIcon: the icons of the top bar. A tap on one posts its callback message to
// its window (see the input path in platform/user).
#include <algorithm>
#include <iterator>

#include <shellapi.h>
#include <winbase.h>

#include "kernel/entry_guard.h"
#include "user/window_system.h"

using namespace platform::user;

namespace {

// The one cbSize that Shell_NotifyIcon accepts; with any other, no further field of the record is
// read.
constexpr DWORD DeviceRecordSize = 152;

// The array bound is tested before the character, so a tip that fills szTip without a terminating
// zero is taken whole and not read past its end.
std::u16string TipOf(const NOTIFYICONDATA& data) {
    const WCHAR* tip = data.szTip;
    size_t length = 0;
    while (length < std::size(data.szTip) && tip[length] != 0) {
        ++length;
    }
    return std::u16string(tip, length);
}

// Copies just the fields whose flag is set. NIM_MODIFY with NIF_TIP alone therefore keeps the icon
// and the callback message as they were.
void ApplyFields(TrayIcon& icon, const NOTIFYICONDATA& data) {
    if ((data.uFlags & NIF_MESSAGE) != 0) {
        icon.callbackMessage = data.uCallbackMessage;
    }
    if ((data.uFlags & NIF_ICON) != 0) {
        icon.icon = data.hIcon;
    }
    if ((data.uFlags & NIF_TIP) != 0) {
        icon.tip = TipOf(data);
    }
}

} // namespace

WINBASEAPI BOOL WINAPI Shell_NotifyIcon(DWORD message, PNOTIFYICONDATA data) try {
    if (data == nullptr || data->cbSize != DeviceRecordSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HWND owner = data->hWnd;
    // Held to the end of the call, because the window lookup, the iterator into the tray and the
    // change itself must all see the same state.
    std::lock_guard guard(System().lock);
    if (!FindWindowLocked(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto& tray = System().tray;
    // An icon is identified by window and id together, so two windows may both use id 1.
    auto existing = std::find_if(tray.begin(), tray.end(), [&](const TrayIcon& icon) {
        return icon.owner == owner && icon.id == data->uID;
    });
    switch (message) {
    case NIM_ADD: {
        if (existing != tray.end()) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        TrayIcon icon;
        icon.owner = owner;
        icon.id = data->uID;
        ApplyFields(icon, *data);
        tray.push_back(icon);
        break;
    }
    case NIM_MODIFY:
        if (existing == tray.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        ApplyFields(*existing, *data);
        break;
    case NIM_DELETE:
        if (existing == tray.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        tray.erase(existing);
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Reached only after the tray was changed; the refused cases have returned by then.
    ScreenChangedLocked();
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}
