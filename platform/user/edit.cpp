// One-line edit fields: typing, Backspace, Delete and the caret keys.
#include <winuser.h>

#include "user/control_access.h"
#include "user/text_buffer.h"
#include "user/text_editing.h"
#include "user/window_classes.h"

namespace platform::user {

// Handles the messages that change the text or the caret and leaves the rest to DefWindowProcW.
// Each change to the window's state runs inside a ChangeWindow callback.
LRESULT CALLBACK EditProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
        SetFocus(window);
        // A click puts the caret after the last character, wherever in the field it lands.
        ChangeWindow(window,
                     [](Window& edit) { edit.control.caret = static_cast<int>(edit.text.size()); });
        return 0;
    case WM_CHAR:
        ChangeWindow(window, [&](Window& edit) {
            // A disabled or read-only field ignores the character, yet the message still counts as
            // handled.
            if (edit.enabled && (edit.style & ES_READONLY) == 0) {
                TypeCharacter(edit.text, edit.control.caret, static_cast<WCHAR>(wParam),
                              edit.control.textLimit);
            }
        });
        return 0;
    case WM_KEYDOWN:
        ChangeWindow(window, [&](Window& edit) {
            if (edit.enabled && (edit.style & ES_READONLY) == 0) {
                PressEditKey(edit.text, edit.control.caret, static_cast<UINT>(wParam));
            }
        });
        return 0;
    case WM_SETTEXT:
        ChangeWindow(window, [&](Window& edit) {
            edit.text = TextOfParameter(lParam);
            // Moving the caret to the end keeps it from pointing past a new text that is shorter
            // than the old one.
            edit.control.caret = static_cast<int>(edit.text.size());
        });
        return TRUE;
    case WM_GETDLGCODE:
        return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace platform::user
