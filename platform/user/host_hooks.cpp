// The exported host hooks of the window system (host/user.h), over its C++ interfaces.
#include <algorithm>

#include "kernel/entry_guard.h"
#include "user/input_panel.h"
#include "user/screen_model.h"
#include "user/window_system.h"
#include <host/user.h>

using namespace platform::user;

namespace {

// The result points into the given view, so it is valid only as long as the caller keeps that
// snapshot alive and unchanged.
const ControlView* FindControl(const ScreenView& view, HWND control) {
    for (const WindowView& window : view.windows) {
        for (const ControlView& candidate : window.controls) {
            if (candidate.handle == control) {
                return &candidate;
            }
        }
    }
    return nullptr;
}

} // namespace

// The function-level try, used on each hook here, hands any C++ exception to FailedCall instead of
// letting it leave the exported function.
WINBASEAPI void WINAPI HostInjectStylus(int action, int x, int y) try {
    // 0 is down and 1 is move; any other number counts as up.
    StylusAction stylus = action == 0   ? StylusAction::Down
                          : action == 1 ? StylusAction::Move
                                        : StylusAction::Up;
    InjectStylus(stylus, x, y);
} catch (...) {
    platform::kernel::FailedCall();
}

WINBASEAPI void WINAPI HostInjectTap(int x, int y) try { InjectTap(x, y); } catch (...) {
    platform::kernel::FailedCall();
}

WINBASEAPI void WINAPI HostInjectKey(UINT virtualKey) try { InjectKey(virtualKey); } catch (...) {
    platform::kernel::FailedCall();
}

WINBASEAPI void WINAPI HostInjectText(LPCWSTR text) try {
    // A null text is ignored and injects nothing.
    if (text != nullptr) {
        InjectText(text);
    }
} catch (...) {
    platform::kernel::FailedCall();
}

WINBASEAPI BOOL WINAPI HostGetOkButtonRect(LPRECT rect) try {
    ScreenView view = SnapshotScreen();
    // A rectangle without width means that there is no OK button to report, and the caller's
    // rectangle is left as it was.
    if (rect == nullptr || view.layout.okButton.right <= view.layout.okButton.left) {
        return FALSE;
    }
    *rect = view.layout.okButton;
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI HostGetTrayIconRect(HWND owner, UINT id, LPRECT rect) try {
    ScreenView view = SnapshotScreen();
    for (const TrayIconView& icon : view.tray) {
        // Ids are compared together with the owner, so two windows may use the same id for their
        // icons.
        if (icon.owner == owner && icon.id == id && rect != nullptr) {
            *rect = icon.rect;
            return TRUE;
        }
    }
    return FALSE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI HostGetListItemRect(HWND control, int item, LPRECT rect) try {
    ScreenView view = SnapshotScreen();
    const ControlView* found = FindControl(view, control);
    if (found == nullptr || rect == nullptr) {
        return FALSE;
    }
    // The item number is passed on as given; ListItemRect's answer decides between TRUE and FALSE.
    return ListItemRect(*found, item, *rect) ? TRUE : FALSE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

// Returns the icon's full pixel count, or 0 for an unknown icon, whatever the capacity. A caller
// can therefore ask with null pixels first, get 1024 for a 32 by 32 icon, and call again with a
// buffer of that many entries.
WINBASEAPI DWORD WINAPI HostGetIconPixels(HICON icon, int* width, int* height, uint32_t* pixels,
                                          DWORD capacity) try {
    int iconWidth = 0;
    int iconHeight = 0;
    std::vector<uint32_t> image;
    if (!GetIconPixels(icon, iconWidth, iconHeight, image)) {
        return 0;
    }
    if (width != nullptr) {
        *width = iconWidth;
    }
    if (height != nullptr) {
        *height = iconHeight;
    }
    if (pixels != nullptr) {
        // Copies no more than fits; a short buffer gets the first pixels, and the returned count
        // tells the caller that some are left out.
        std::copy_n(image.begin(), std::min<size_t>(capacity, image.size()), pixels);
    }
    return static_cast<DWORD>(image.size());
} catch (...) {
    return platform::kernel::FailedCall<DWORD>(0);
}

WINBASEAPI BOOL WINAPI HostGetInputPanelKeyRect(LPCWSTR label, LPRECT rect) try {
    ScreenView view = SnapshotScreen();
    // Keys have places only while the panel is up, so at other times the answer is FALSE even for
    // an existing label.
    if (label == nullptr || rect == nullptr || !view.inputPanelUp) {
        return FALSE;
    }
    // The key rectangles are worked out from the panel's place in this same snapshot, so the two
    // agree.
    for (const InputPanelKey& key : InputPanelKeys(view.layout.inputPanel)) {
        if (key.label == label) {
            *rect = key.rect;
            return TRUE;
        }
    }
    return FALSE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}
