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

int VisibleRows(const RECT& interior) {
    return std::max(1, RectHeight(interior) / ListItemHeight());
}

void DrawScrollBar(Framebuffer& framebuffer, const RECT& bar, int itemCount, int topIndex,
                   int visibleRows, bool enabled) {
    FillRect(framebuffer, bar, palette::ButtonLight);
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
    if (track < 6 || itemCount <= 0) {
        return;
    }
    const int thumbHeight = std::max(6, track * visibleRows / itemCount);
    const int scrollable = std::max(1, itemCount - visibleRows);
    const int thumbTop =
        up.bottom + (track - thumbHeight) * std::clamp(topIndex, 0, scrollable) / scrollable;
    const RECT thumb{bar.left, thumbTop, bar.right, thumbTop + thumbHeight};
    FillRect(framebuffer, thumb, palette::ButtonFace);
    RaisedEdge(framebuffer, thumb);
}

// Rows of `items` from `topIndex` in `interior`, with a scroll bar at its right when needed.
void DrawRows(Framebuffer& framebuffer, const RECT& interior, const user::ControlView& control,
              bool showFocus) {
    const int count = static_cast<int>(control.items.size());
    const int rows = VisibleRows(interior);
    RECT rowsArea = interior;
    if (count > rows) {
        rowsArea.right = std::max(rowsArea.left, interior.right - ScrollBarWidth);
        DrawScrollBar(framebuffer,
                      RECT{rowsArea.right, interior.top, interior.right, interior.bottom}, count,
                      control.topIndex, rows, control.enabled);
    }
    Font& font = ScreenFont(FontStyle::Regular);
    const int itemHeight = ListItemHeight();
    ClipScope clip(framebuffer, rowsArea);
    for (int index = std::max(control.topIndex, 0), row = 0; index < count; ++index, ++row) {
        const int top = rowsArea.top + row * itemHeight;
        if (top >= rowsArea.bottom) {
            break;
        }
        const RECT itemRect{rowsArea.left, top, rowsArea.right, top + itemHeight};
        Color color = TextColor(control);
        if (index == control.selection) {
            FillRect(framebuffer, itemRect,
                     control.enabled ? palette::Highlight : palette::ButtonShadow);
            color = palette::HighlightText;
            if (showFocus && control.focused) {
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
    DrawRows(framebuffer, Inflate(rect, -1, -1), listBox, true);
}

void DrawDropDownList(Framebuffer& framebuffer, const user::ControlView& comboBox) {
    if (!comboBox.visible || !comboBox.droppedDown || IsEmpty(comboBox.dropRect)) {
        return;
    }
    const RECT& rect = comboBox.dropRect;
    ClipScope clip(framebuffer, rect);
    FillRect(framebuffer, rect, palette::Window);
    FrameRect(framebuffer, rect, palette::WindowText);
    DrawRows(framebuffer, Inflate(rect, -1, -1), comboBox, false);
}

} // namespace platform::display
