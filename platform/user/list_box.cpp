// List boxes: entries in the order added, one selection, a scroll bar when the entries do
// not fit, LBN_SELCHANGE to the parent (with LBS_NOTIFY) when the user changes the selection.
#include <algorithm>

#include <winuser.h>

#include "user/control_access.h"
#include "user/control_geometry.h"
#include "user/item_list.h"
#include "user/messaging.h"
#include "user/text_buffer.h"
#include "user/window_classes.h"

namespace platform::user {
namespace {

// Call with System().lock held, as the geometry call expects; Tap takes it itself, the other
// callers run inside a ChangeWindow callback.
int WholeRows(const Window& listBox) {
    ListGeometry geometry = ListBoxGeometryLocked(listBox);
    return WholeRowsInHeight(geometry.items.bottom - geometry.items.top);
}

void KeepSelectionInView(Window& listBox) {
    listBox.control.topIndex =
        TopIndexShowing(listBox.control.selection, listBox.control.topIndex, WholeRows(listBox),
                        static_cast<int>(listBox.control.items.size()));
}

bool Notifies(HWND window) {
    return ReadWindow(window, false,
                      [](Window& listBox) { return (listBox.style & LBS_NOTIFY) != 0; });
}

// Selects by user action; tells the parent when the selection changed.
void SelectByUser(HWND window, int item) {
    // Stays false if the callback does not run, so the parent hears nothing about a window that is
    // gone.
    bool changed = false;
    ChangeWindow(window, [&](Window& listBox) {
        // Compared before the new value is stored; tapping the selected entry again sends nothing.
        changed = listBox.control.selection != item;
        listBox.control.selection = item;
        KeepSelectionInView(listBox);
    });
    // The parent is told after ChangeWindow has returned. Its handler commonly asks the list box
    // for the selection, which is stored by then.
    if (changed && Notifies(window)) {
        NotifyParent(window, LBN_SELCHANGE);
    }
}

void Tap(HWND window, LPARAM lParam) {
    // Comes before the lock is taken: a focus change sends WM_SETFOCUS and WM_KILLFOCUS, whose
    // handlers read window state and notify parents. Those handlers may also destroy this window,
    // so it is looked up afresh below.
    SetFocus(window);
    POINT point = ScreenPointOf(window, lParam);
    ListHit hit;
    {
        std::lock_guard guard(System().lock);
        std::shared_ptr<Window> listBox = FindWindowLocked(window);
        if (!listBox) {
            return;
        }
        hit = HitList(ListBoxGeometryLocked(*listBox),
                      static_cast<int>(listBox->control.items.size()), listBox->control.topIndex,
                      point);
        if (hit.scroll != 0) {
            int count = static_cast<int>(listBox->control.items.size());
            // The -1 takes the place of the selection, so the new top row is worked out from the
            // scroll step alone. A scroll tap changes neither the selection nor the parent's view
            // of it.
            listBox->control.topIndex = TopIndexShowing(-1, listBox->control.topIndex + hit.scroll,
                                                        WholeRows(*listBox), count);
            ScreenChangedLocked();
            return;
        }
    }
    // Reached once the guard is gone, because SelectByUser accesses the window again and may call
    // the parent. A tap that hits no entry keeps the selection.
    if (hit.item >= 0) {
        SelectByUser(window, hit.item);
    }
}

void MoveSelection(HWND window, int step) {
    int target = -1;
    ReadWindow(window, 0, [&](Window& listBox) {
        int count = static_cast<int>(listBox.control.items.size());
        if (count > 0) {
            int current = listBox.control.selection;
            // Without a selection, both Up and Down pick the first entry. At the ends the clamp
            // gives the current entry: with five entries, Down on 4 yields 4 again, and
            // SelectByUser then sends no notification.
            target = current < 0 ? 0 : std::clamp(current + step, 0, count - 1);
        }
        // The answer travels through target; this value is not used.
        return 0;
    });
    if (target >= 0) {
        SelectByUser(window, target);
    }
}

// Runs the whole message in one ChangeWindow callback, so checking a position and using it see the
// same list. The result stays 0 for messages without a value of their own, such as
// LB_RESETCONTENT.
LRESULT ItemMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    ChangeWindow(window, [&](Window& listBox) {
        ControlState& state = listBox.control;
        switch (message) {
        case LB_ADDSTRING:
            result = AddItem(state, TextOfParameter(lParam));
            break;
        case LB_INSERTSTRING:
            result = InsertItem(state, wParam, TextOfParameter(lParam));
            break;
        case LB_DELETESTRING:
            result = DeleteItem(state, wParam);
            break;
        case LB_RESETCONTENT:
            ResetItems(state);
            break;
        case LB_GETCOUNT:
            result = static_cast<LRESULT>(state.items.size());
            break;
        case LB_GETCURSEL:
            result = state.selection;
            break;
        case LB_SETCURSEL:
            // A wParam of -1 is the usual way to clear the selection; it takes the else branch and
            // returns ItemError even though the clearing worked. Unlike SelectByUser, this path
            // sends no LBN_SELCHANGE, so a program setting the selection does not trigger its own
            // handler.
            if (ValidItem(state, wParam)) {
                state.selection = static_cast<int>(wParam);
                KeepSelectionInView(listBox);
                result = state.selection;
            } else {
                state.selection = -1;
                result = ItemError;
            }
            break;
        case LB_GETTEXT:
            result = CopyItemText(state, wParam, lParam);
            break;
        case LB_GETTEXTLEN:
            result = ItemTextLength(state, wParam);
            break;
        case LB_GETTOPINDEX:
            result = state.topIndex;
            break;
        case LB_SETTOPINDEX:
            if (ValidItem(state, wParam)) {
                state.topIndex = TopIndexShowing(-1, static_cast<int>(wParam), WholeRows(listBox),
                                                 static_cast<int>(state.items.size()));
            } else {
                result = ItemError;
            }
            break;
        case LB_FINDSTRING:
            result = FindItem(state, wParam, TextOfParameter(lParam));
            break;
        default:
            break;
        }
    });
    return result;
}

} // namespace

// The item messages listed here must match the cases in ItemMessage. One added only there would go
// to DefWindowProcW instead, and one added only here would return 0 without doing anything.
LRESULT CALLBACK ListBoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_DELETESTRING:
    case LB_RESETCONTENT:
    case LB_GETCOUNT:
    case LB_GETCURSEL:
    case LB_SETCURSEL:
    case LB_GETTEXT:
    case LB_GETTEXTLEN:
    case LB_GETTOPINDEX:
    case LB_SETTOPINDEX:
    case LB_FINDSTRING:
        return ItemMessage(window, message, wParam, lParam);
    case WM_LBUTTONDOWN:
        Tap(window, lParam);
        return 0;
    case WM_KEYDOWN:
        // Other keys are swallowed without effect.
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
        // Asks the dialog keyboard handling to leave arrow keys to the list; otherwise they would
        // move the focus between controls and MoveSelection would not see them.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace platform::user
