/*
 * Computes where a list's rows and scroll bar lie, which row a point hits and how far the list
 * scrolls. The two Locked functions find the outer rectangle, and ListIn cuts the border and then
 * the scroll bar off it. HitList and TopIndexShowing work only on numbers passed to them and read
 * no window.
 */
#include "user/control_geometry.h"

#include <algorithm>

#include "kernel/host_settings.h"
#include "user/font.h"

namespace platform::user {
namespace {

constexpr int Border = 1;

ListGeometry ListIn(RECT rect, int itemCount, bool wantsScrollBar) {
    ListGeometry geometry;
    geometry.rect = rect;
    geometry.items =
        RECT{rect.left + Border, rect.top + Border, rect.right - Border, rect.bottom - Border};
    int whole = WholeRowsInHeight(geometry.items.bottom - geometry.items.top);
    geometry.scrollBar = wantsScrollBar && itemCount > whole;
    if (geometry.scrollBar) {
        geometry.scrollRect = RECT{geometry.items.right - ScrollBarWidthPixels, geometry.items.top,
                                   geometry.items.right, geometry.items.bottom};
        geometry.items.right -= ScrollBarWidthPixels;
    }
    return geometry;
}

} // namespace

int ListItemHeight() {
    return font::GetMetrics().height + 2;
}

int ClosedComboHeight() {
    return font::GetMetrics().height + 8;
}

int WholeRowsInHeight(int height) {
    return std::max(0, height / ListItemHeight());
}

ListGeometry ListBoxGeometryLocked(const Window& listBox) {
    return ListIn(ScreenRectLocked(listBox), static_cast<int>(listBox.control.items.size()),
                  (listBox.style & WS_VSCROLL) != 0);
}

ListGeometry DropListGeometryLocked(const Window& comboBox) {
    RECT combo = ScreenRectLocked(comboBox);
    int count = static_cast<int>(comboBox.control.items.size());
    // With rows of 15 pixels and a dropHeight of 92, (92 - 2) / 15 gives 6 rows; 20 entries then
    // make a list 92 high, 3 entries one of 47. An empty list still gets one row.
    int fitting = std::max(1, WholeRowsInHeight(comboBox.control.dropHeight - 2 * Border));
    int rows = std::clamp(count, 1, fitting);
    int height = rows * ListItemHeight() + 2 * Border;
    int screenHeight = GetHostSettings().screenHeight;
    RECT rect{combo.left, combo.bottom, combo.right, combo.bottom + height};
    // Goes above only if it fits there; otherwise it stays below, even past the screen's end.
    if (rect.bottom > screenHeight && combo.top - height >= 0) {
        rect = RECT{combo.left, combo.top - height, combo.right, combo.top};
    }
    return ListIn(rect, count, true);
}

bool Contains(const RECT& rect, POINT point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
           point.y < rect.bottom;
}

ListHit HitList(const ListGeometry& geometry, int itemCount, int topIndex, POINT point) {
    ListHit hit;
    if (geometry.scrollBar && Contains(geometry.scrollRect, point)) {
        int middle = (geometry.scrollRect.top + geometry.scrollRect.bottom) / 2;
        hit.scroll = point.y < middle ? -1 : 1;
        return hit;
    }
    if (!Contains(geometry.items, point)) {
        return hit;
    }
    // A partly visible last row counts as well, and blank space below the last entry gives no
    // item.
    int item = topIndex + (point.y - geometry.items.top) / ListItemHeight();
    if (item >= 0 && item < itemCount) {
        hit.item = item;
    }
    return hit;
}

int TopIndexShowing(int item, int topIndex, int wholeRows, int itemCount) {
    wholeRows = std::max(1, wholeRows);
    if (item >= 0) {
        if (item < topIndex) {
            topIndex = item;
        } else if (item >= topIndex + wholeRows) {
            topIndex = item - wholeRows + 1;
        }
    }
    // Item 12 with 5 whole rows and topIndex 0 gives 12 - 5 + 1 = 8, which makes it the last whole
    // row; with 20 entries the top can be at most 15.
    return std::clamp(topIndex, 0, std::max(0, itemCount - wholeRows));
}

} // namespace platform::user
