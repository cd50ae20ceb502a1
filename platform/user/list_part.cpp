/*
 * Answers the item messages of a list and handles taps and arrow steps, for list boxes and combo
 * boxes alike. The caller passes a place function that gives the list's rectangles, so the same
 * code serves a list box and an open drop list. Functions that take a Window run under a lock the
 * caller holds, while TapListPart and ItemAfterStep take a handle and lock for themselves. None of
 * them notifies the parent; callers do that from the returned values.
 */
#include "user/list_part.h"

#include <algorithm>

#include <winuser.h>

#include "user/control_access.h"
#include "user/item_list.h"
#include "user/text_buffer.h"

namespace platform::user {
namespace {

int WholeRows(const Window& control, ListPlace place) {
    ListGeometry geometry = place(control);
    return WholeRowsInHeight(geometry.items.bottom - geometry.items.top);
}

int Count(const ControlState& state) {
    return static_cast<int>(state.items.size());
}

LRESULT SetSelection(Window& control, WPARAM position, ListPlace place) {
    ControlState& state = control.control;
    if (!ValidItem(state, position)) {
        // A bad position clears the selection and still reports an error, which is how a caller
        // deselects; the scroll position stays.
        state.selection = -1;
        return ItemError;
    }
    state.selection = static_cast<int>(position);
    KeepSelectionInView(control, place);
    return state.selection;
}

LRESULT SetTopIndex(Window& control, WPARAM position, ListPlace place) {
    ControlState& state = control.control;
    if (!ValidItem(state, position)) {
        return ItemError;
    }
    // -1 names no item to keep in view, so the position is only clamped: of 10 entries with 4
    // whole rows, position 9 gives 6.
    state.topIndex =
        TopIndexShowing(-1, static_cast<int>(position), WholeRows(control, place), Count(state));
    return 0;
}

} // namespace

bool IsListPartMessage(UINT message) {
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
        return true;
    default:
        return false;
    }
}

LRESULT AnswerListPart(Window& control, UINT message, WPARAM wParam, LPARAM lParam,
                       ListPlace place) {
    ControlState& state = control.control;
    switch (message) {
    case LB_ADDSTRING:
        return AddItem(state, TextOfParameter(lParam));
    case LB_INSERTSTRING:
        return InsertItem(state, wParam, TextOfParameter(lParam));
    case LB_DELETESTRING:
        return DeleteItem(state, wParam);
    case LB_RESETCONTENT:
        ResetItems(state);
        return 0;
    case LB_GETCOUNT:
        return Count(state);
    case LB_GETCURSEL:
        return state.selection;
    case LB_SETCURSEL:
        return SetSelection(control, wParam, place);
    case LB_GETTEXT:
        return CopyItemText(state, wParam, lParam);
    case LB_GETTEXTLEN:
        return ItemTextLength(state, wParam);
    case LB_GETTOPINDEX:
        return state.topIndex;
    case LB_SETTOPINDEX:
        return SetTopIndex(control, wParam, place);
    case LB_FINDSTRING:
        return FindItem(state, wParam, TextOfParameter(lParam));
    default:
        return 0;
    }
}

void KeepSelectionInView(Window& control, ListPlace place) {
    ControlState& state = control.control;
    state.topIndex =
        TopIndexShowing(state.selection, state.topIndex, WholeRows(control, place), Count(state));
}

bool ChooseItem(Window& control, int item, ListPlace place) {
    bool changed = control.control.selection != item;
    // Stored without a range check, so the item must be an existing position.
    control.control.selection = item;
    KeepSelectionInView(control, place);
    return changed;
}

std::optional<int> TapListPart(HWND window, POINT point, ListPlace place) {
    std::lock_guard guard(System().lock);
    std::shared_ptr<Window> control = FindWindowLocked(window);
    if (!control) {
        return std::nullopt;
    }
    ControlState& state = control->control;
    ListHit hit = HitList(place(*control), Count(state), state.topIndex, point);
    // A tap on the scroll bar moves the list by one row and stops at the ends. Returning nothing,
    // and not -1, tells a combo box to keep its list open.
    if (hit.scroll != 0) {
        state.topIndex = TopIndexShowing(-1, state.topIndex + hit.scroll,
                                         WholeRows(*control, place), Count(state));
        ScreenChangedLocked();
        return std::nullopt;
    }
    return hit.item;
}

int ItemAfterStep(HWND window, int step) {
    return ReadWindow(window, -1, [step](Window& control) {
        int count = Count(control.control);
        if (count == 0) {
            return -1;
        }
        int current = control.control.selection;
        // Without a selection either direction starts at entry 0. With 5 entries, a step of 1 from
        // entry 4 stays at 4.
        return current < 0 ? 0 : std::clamp(current + step, 0, count - 1);
    });
}

} // namespace platform::user
