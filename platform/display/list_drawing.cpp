// List boxes and the open list of a combo box: rows of items, the selection highlighted, a
// scroll bar when the items do not all fit.
#include <algorithm>

#include <winuser.h>

#include "display/control_text.h"
#include "display/controls.h"
#include "display/palette.h"
#include "display/primitives.h"
#include "display/text.h"

namespace platform::display {

namespace {

// A height of zero or less means the view carries none, so the standard row height is used. Row
// drawing and the scroll bar decision both go through here and so agree on it.
int ItemHeightOf(const user::ControlView& control) {
    return control.itemHeight > 0 ? control.itemHeight : ListItemHeight();
}

// The snapshot says whether the list shows a scroll bar; a view without item heights (an
// older or hand-built one) gets one when the items do not all fit.
bool HasScrollBar(const user::ControlView& control, const RECT& interior, bool dropDown) {
    if (control.itemHeight > 0) {
        return control.scrollBar;
    }
    // In this fallback a list box must also have the WS_VSCROLL style, while an open combo list
    // needs only more items than whole rows.
    const bool wanted = dropDown || (control.style & WS_VSCROLL) != 0;
    return wanted && static_cast<int>(control.items.size()) >
                         WholeRows(RectHeight(interior), ItemHeightOf(control));
}

void DrawScrollBar(Framebuffer& framebuffer, const RECT& bar, int itemCount, int topIndex,
                   int visibleRows, bool enabled) {
    FillRect(framebuffer, bar, palette::ButtonLight);
    // The arrow buttons are square, but never taller than half the bar, so on a short bar they
    // shrink instead of overlapping.
    const int side = std::min(RectWidth(bar), RectHeight(bar) / 2);
    const RECT up{bar.left, bar.top, bar.right, bar.top + side};
    const RECT down{bar.left, bar.bottom - side, bar.right, bar.bottom};
    const Color arrowColor = enabled ? palette::WindowText : palette::GrayText;
    for (const RECT& button : {up, down}) {
        FillRect(framebuffer, button, palette::ButtonFace);
        RaisedEdge(framebuffer, button);
    }
    ArrowGlyph(framebuffer, Inflate(up, -2, -2), true, arrowColor);
    ArrowGlyph(framebuffer, Inflate(down, -2, -2), false, arrowColor);

    const int track = RectHeight(bar) - 2 * side;
    // The thumb is at least 6 pixels tall, so a shorter track shows the arrows alone. The test on
    // itemCount also keeps the division below from dividing by zero.
    if (track < 6 || itemCount <= 0) {
        return;
    }
    // The thumb's share of the track matches the visible share of the items. With a track of 74,
    // 20 items and 5 visible rows, 74 * 5 / 20 gives a height of 18.
    const int thumbHeight = std::max(6, track * visibleRows / itemCount);
    const int scrollable = std::max(1, itemCount - visibleRows);
    // The thumb travels over what the track leaves free. In the same example that is 56 pixels for
    // 15 scroll positions: topIndex 5 puts it 18 pixels below the up button, and topIndex 15 puts
    // its end exactly on the down button. Clamping keeps an out-of-range topIndex on the track.
    const int thumbTop =
        up.bottom + (track - thumbHeight) * std::clamp(topIndex, 0, scrollable) / scrollable;
    const RECT thumb{bar.left, thumbTop, bar.right, thumbTop + thumbHeight};
    FillRect(framebuffer, thumb, palette::ButtonFace);
    RaisedEdge(framebuffer, thumb);
}

// Rows of `items` from `topIndex` in `interior`, with a scroll bar at its right when needed.
void DrawRows(Framebuffer& framebuffer, const RECT& interior, const user::ControlView& control,
              bool dropDown) {
    const int count = static_cast<int>(control.items.size());
    const int itemHeight = ItemHeightOf(control);
    // At least one row is counted even when the interior is lower than an item, so the scroll bar
    // never works with zero visible rows.
    const int rows = std::max(1, WholeRows(RectHeight(interior), itemHeight));
    RECT rowsArea = interior;
    if (HasScrollBar(control, interior, dropDown)) {
        // The rows give up the bar's width at the right. The max stops the edge from passing the
        // left side when the interior is narrower than the bar.
        rowsArea.right = std::max(rowsArea.left, interior.right - user::ScrollBarWidth);
        DrawScrollBar(framebuffer,
                      RECT{rowsArea.right, interior.top, interior.right, interior.bottom}, count,
                      control.topIndex, rows, control.enabled);
    }
    Font& font = ScreenFont(FontStyle::Regular);
    ClipScope clip(framebuffer, rowsArea);
    // A negative topIndex starts at the first item, since the index is used directly on the items.
    // The row counter starts at 0 whatever the index, as it gives the position on screen.
    for (int index = std::max(control.topIndex, 0), row = 0; index < count; ++index, ++row) {
        const int top = rowsArea.top + row * itemHeight;
        // The loop ends only when a row would start below the area, so a last row that fits in
        // part is still drawn and the clip cuts it off.
        if (top >= rowsArea.bottom) {
            break;
        }
        const RECT itemRect{rowsArea.left, top, rowsArea.right, top + itemHeight};
        Color color = TextColor(control);
        if (index == control.selection) {
            FillRect(framebuffer, itemRect,
                     control.enabled ? palette::Highlight : palette::ButtonShadow);
            color = palette::HighlightText;
            // The dotted frame is for a focused list box; the open list of a combo box shows its
            // selection by the fill alone.
            if (!dropDown && control.focused) {
                FocusFrame(framebuffer, itemRect);
            }
        }
        DrawTextBlock(framebuffer, font, {control.items[index]},
                      RECT{itemRect.left + 2, itemRect.top, itemRect.right - 1, itemRect.bottom},
                      HorizontalAlign::Left, VerticalAlign::Center, color);
    }
}

} // namespace

void DrawListBox(Framebuffer& framebuffer, const user::ControlView& listBox) {
    const RECT& rect = listBox.rect;
    FillRect(framebuffer, rect, listBox.enabled ? palette::Window : palette::ButtonFace);
    FrameRect(framebuffer, rect, palette::FieldBorder);
    // The rows start one pixel inside the rectangle so that they don't paint over the border just
    // drawn.
    DrawRows(framebuffer, Inflate(rect, -1, -1), listBox, false);
}

// The list is drawn in dropRect, apart from the combo box's own rect, and only while the box is
// visible and dropped down.
void DrawDropDownList(Framebuffer& framebuffer, const user::ControlView& comboBox) {
    if (!comboBox.visible || !comboBox.droppedDown || IsEmpty(comboBox.dropRect)) {
        return;
    }
    const RECT& rect = comboBox.dropRect;
    ClipScope clip(framebuffer, rect);
    FillRect(framebuffer, rect, palette::Window);
    FrameRect(framebuffer, rect, palette::WindowText);
    DrawRows(framebuffer, Inflate(rect, -1, -1), comboBox, true);
}

} // namespace platform::display
