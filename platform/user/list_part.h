// The list part of list boxes and combo boxes: the LB_ messages on its entries, the
// selection the user moves, and taps on it. A combo box answers its item messages through
// its list part, as the platform's combo box does through its list, so both kinds keep
// their entries, selection and scrolling alike.
#pragma once

#include <optional>

#include "user/control_geometry.h"
#include "user/window_system.h"

namespace platform::user {

// Where a control's list part lies on the screen: ListBoxGeometryLocked for a list box,
// DropListGeometryLocked for the open list of a combo box.
using ListPlace = ListGeometry (*)(const Window& control);

// LB_ADDSTRING, LB_INSERTSTRING, LB_DELETESTRING, LB_RESETCONTENT, LB_GETCOUNT, LB_GETCURSEL,
// LB_SETCURSEL, LB_GETTEXT, LB_GETTEXTLEN, LB_FINDSTRING, LB_GETTOPINDEX and LB_SETTOPINDEX.
bool IsListPartMessage(UINT message);
// Answers one of them; called with the window system's lock held.
LRESULT AnswerListPart(Window& control, UINT message, WPARAM wParam, LPARAM lParam,
                       ListPlace place);

// Scrolls the list so that the selection shows.
void KeepSelectionInView(Window& control, ListPlace place);
// Selects `item` as a tap or a key does; whether the selection changed.
bool ChooseItem(Window& control, int item, ListPlace place);

// A tap at a screen point on the list part. A tap on the scroll bar scrolls the list and
// gives nothing, as does a tap on a window that is gone; otherwise the item it hit, or -1.
std::optional<int> TapListPart(HWND window, POINT point, ListPlace place);
// The item that Up (step -1) or Down (+1) moves the selection to: the first one while
// nothing is selected; -1 when there are no items.
int ItemAfterStep(HWND window, int step);

} // namespace platform::user
