// Push buttons and group boxes. A push button takes the focus when pressed and sends
// BN_CLICKED when the stylus is lifted over it; a group box only frames others.
#include <winuser.h>

#include "user/control_access.h"
#include "user/control_geometry.h"
#include "user/messaging.h"
#include "user/window_classes.h"

namespace platform::user {
namespace {

// The type bits of the style hold a number, not separate flags. BS_GROUPBOX is 7 and
// BS_DEFPUSHBUTTON is 1, so testing single bits would confuse the two; the masked value has to be
// compared whole.
bool IsGroupBox(HWND window) {
    return ReadWindow(window, false,
                      [](Window& button) { return (button.style & BS_TYPEMASK) == BS_GROUPBOX; });
}

bool Enabled(HWND window) {
    return ReadWindow(window, false, [](Window& button) { return button.enabled; });
}

void SetPressed(HWND window, bool pressed) {
    ChangeWindow(window, [&](Window& button) { button.control.pressed = pressed; });
}

bool Pressed(HWND window) {
    return ReadWindow(window, false, [](Window& button) { return button.control.pressed; });
}

// The point is converted to screen coordinates first, because ScreenRectLocked gives the button's
// rectangle in those.
bool Over(HWND window, LPARAM lParam) {
    POINT point = ScreenPointOf(window, lParam);
    return ReadWindow(window, false,
                      [&](Window& button) { return Contains(ScreenRectLocked(button), point); });
}

LRESULT DialogCode(HWND window) {
    return ReadWindow(window, LRESULT{DLGC_BUTTON}, [](Window& button) {
        bool isDefault = (button.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
        return DLGC_BUTTON | (isDefault ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    });
}

} // namespace

LRESULT CALLBACK ButtonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Group boxes are split off first, so the input handling below never sees one and it can
    // neither take the focus nor click.
    if (IsGroupBox(window)) {
        return message == WM_GETDLGCODE ? DLGC_STATIC
                                        : DefWindowProcW(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_LBUTTONDOWN:
        if (Enabled(window)) {
            SetFocus(window);
            SetPressed(window, true);
        }
        return 0;
    case WM_MOUSEMOVE:
        // Bit 1 is MK_LBUTTON, the stylus being down. Dragging off the button shows it released,
        // dragging back shows it pressed again.
        if ((wParam & 1) != 0 && Enabled(window)) {
            SetPressed(window, Over(window, lParam));
        }
        return 0;
    case WM_LBUTTONUP: {
        // Worked out before the pressed state is cleared, since it depends on it. The parent is
        // told last and so finds the button already released.
        bool click = Pressed(window) && Over(window, lParam) && Enabled(window);
        SetPressed(window, false);
        if (click) {
            NotifyParent(window, BN_CLICKED);
        }
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_SPACE && Enabled(window)) {
            SetPressed(window, true);
        }
        return 0;
    case WM_KEYUP:
        // Requires the press seen at WM_KEYDOWN, so a space bar released here but pressed
        // elsewhere does not click.
        if (wParam == VK_SPACE && Pressed(window)) {
            SetPressed(window, false);
            NotifyParent(window, BN_CLICKED);
        }
        return 0;
    case BM_CLICK:
        // Clicks without passing through the pressed state; a disabled button ignores the message.
        if (Enabled(window)) {
            NotifyParent(window, BN_CLICKED);
        }
        return 0;
    case BM_GETSTATE:
        return Pressed(window) ? BST_PUSHED : 0;
    case BM_SETSTATE:
        SetPressed(window, wParam != 0);
        return 0;
    case WM_KILLFOCUS:
        // Cancels a press in progress: a lift or key release that comes next finds the button not
        // pressed and sends no BN_CLICKED.
        SetPressed(window, false);
        return 0;
    case WM_GETDLGCODE:
        return DialogCode(window);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace platform::user
