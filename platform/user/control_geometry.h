// Where the parts of list boxes and combo boxes lie. The controls, the hit testing and the
// snapshot all use these, so a tap lands on the item the screen shows there.
#pragma once

#include "user/screen_model.h"
#include "user/window_system.h"

namespace platform::user {

constexpr int ScrollBarWidthPixels = ScrollBarWidth;
constexpr int ComboArrowWidthPixels = 16;

int ListItemHeight();
int ClosedComboHeight();

// Rows that show entirely.
int WholeRowsInHeight(int height);

// A list box's items and scroll bar, or the open list of a combo box, in screen coordinates.
struct ListGeometry {
    RECT rect{};  // the whole list, border included
    RECT items{}; // where items are drawn
    bool scrollBar = false;
    RECT scrollRect{};
};

ListGeometry ListBoxGeometryLocked(const Window& listBox);
// The open list below (or, when it does not fit, above) the combo box.
ListGeometry DropListGeometryLocked(const Window& comboBox);

// What a point on a list hits: an item, the scroll bar's upper or lower half, or nothing.
struct ListHit {
    int item = -1;
    int scroll = 0; // -1 up, +1 down
};
ListHit HitList(const ListGeometry& geometry, int itemCount, int topIndex, POINT screenPoint);

// The top index that keeps `item` in view.
int TopIndexShowing(int item, int topIndex, int wholeRows, int itemCount);

bool Contains(const RECT& rect, POINT point);

} // namespace platform::user
