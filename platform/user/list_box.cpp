// List boxes: entries in the order added, one selection, a scroll bar when the entries do
// not fit, LBN_SELCHANGE to the parent (with LBS_NOTIFY) when the user changes the selection.
#include <winuser.h>

#include "user/control_access.h"
#include "user/list_part.h"
#include "user/messaging.h"
#include "user/window_classes.h"

namespace platform::user {
namespace {

bool Notifies(HWND window) {
    return ReadWindow(window, false,
                      [](Window& listBox) { return (listBox.style & LBS_NOTIFY) != 0; });
}

// Selects by user action; tells the parent when the selection changed.
void SelectByUser(HWND window, int item) {
    bool changed = false;
    ChangeWindow(window, [&](Window& listBox) {
        changed = ChooseItem(listBox, item, ListBoxGeometryLocked);
    });
    if (changed && Notifies(window)) {
        NotifyParent(window, LBN_SELCHANGE);
    }
}

void Tap(HWND window, LPARAM lParam) {
    SetFocus(window);
    std::optional<int> item =
        TapListPart(window, ScreenPointOf(window, lParam), ListBoxGeometryLocked);
    if (item && *item >= 0) {
        SelectByUser(window, *item);
    }
}

void MoveSelection(HWND window, int step) {
    int target = ItemAfterStep(window, step);
    if (target >= 0) {
        SelectByUser(window, target);
    }
}

LRESULT ItemMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    ChangeWindow(window, [&](Window& listBox) {
        result = AnswerListPart(listBox, message, wParam, lParam, ListBoxGeometryLocked);
    });
    return result;
}

} // namespace

LRESULT CALLBACK ListBoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (IsListPartMessage(message)) {
        return ItemMessage(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_LBUTTONDOWN:
        Tap(window, lParam);
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_UP || wParam == VK_DOWN) {
            MoveSelection(window, wParam == VK_UP ? -1 : 1);
        }
        return 0;
    case WM_SETFOCUS:
        if (Notifies(window)) {
            NotifyParent(window, LBN_SETFOCUS);
        }
        return 0;
    case WM_KILLFOCUS:
        if (Notifies(window)) {
            NotifyParent(window, LBN_KILLFOCUS);
        }
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace platform::user
