// Static texts and icons: they show, and take no input.
#include <winuser.h>

#include "user/control_access.h"
#include "user/window_classes.h"

namespace platform::user {

LRESULT CALLBACK StaticProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case STM_SETICON: {
        HICON previous = nullptr;
        // Old and new icon are swapped in one change. The old handle goes back to the sender and
        // is not destroyed here.
        ChangeWindow(window, [&](Window& control) {
            previous = control.control.icon;
            control.control.icon = reinterpret_cast<HICON>(wParam);
        });
        return reinterpret_cast<LRESULT>(previous);
    }
    case STM_GETICON:
        // The zero is the answer when the window cannot be read, which looks the same as having no
        // icon.
        return ReadWindow(window, LRESULT{0}, [](Window& control) {
            return reinterpret_cast<LRESULT>(control.control.icon);
        });
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace platform::user
