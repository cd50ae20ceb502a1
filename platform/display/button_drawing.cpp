// Push buttons: raised when up, sunken while the stylus holds them, grey text when disabled.
#include <winuser.h>

#include "display/control_text.h"
#include "display/controls.h"
#include "display/palette.h"
#include "display/primitives.h"
#include "display/text.h"

namespace platform::display {

namespace {

HorizontalAlign ButtonHorizontalAlign(DWORD style) {
    switch (style & BS_CENTER) {
    case BS_LEFT:
        return HorizontalAlign::Left;
    case BS_RIGHT:
        return HorizontalAlign::Right;
    default:
        return HorizontalAlign::Center;
    }
}

struct ButtonCaption {
    Font* font = nullptr;
    std::vector<std::u16string> lines;
};

// A multi-line caption is set in the dialog font when it fits the face with a clear row above
// and below; else in the small face, which may then use every row of the face.
ButtonCaption LayOutCaption(const user::ControlView& button, const RECT& area) {
    const std::u16string caption = CaptionWithoutMnemonics(button.text);
    if ((button.style & BS_MULTILINE) == 0) {
        return {&ScreenFont(FontStyle::Regular), SplitLines(caption)};
    }
    Font& regular = ScreenFont(FontStyle::Regular);
    std::vector<std::u16string> lines = WrapText(regular, caption, RectWidth(area));
    if (lines.size() <= 1 || TextBlockFits(regular, lines, RectHeight(area) - 2)) {
        return {&regular, std::move(lines)};
    }
    Font& small = ScreenFont(FontStyle::Small);
    return {&small, WrapText(small, caption, RectWidth(area))};
}

} // namespace

void DrawPushButton(Framebuffer& framebuffer, const user::ControlView& button) {
    const RECT& rect = button.rect;
    FillRect(framebuffer, rect, palette::ButtonFace);
    if (button.pressed) {
        SunkenEdge(framebuffer, rect);
    } else {
        RaisedEdge(framebuffer, rect);
    }
    // The caption stays on the face, inside both rows of the edge, even when two lines share
    // a button one dialog line high; pressed, it moves a pixel down and right within it.
    const RECT face = Inflate(rect, -2, -2);
    const RECT area{face.left + 1, face.top, face.right - 1, face.bottom};
    const ButtonCaption caption = LayOutCaption(button, area);
    RECT drawn = area;
    if (button.pressed) {
        drawn = Intersect(RECT{area.left + 1, area.top + 1, area.right + 1, area.bottom + 1}, face);
    }
    DrawTextBlock(framebuffer, *caption.font, caption.lines, drawn,
                  ButtonHorizontalAlign(button.style), VerticalAlign::Center, TextColor(button));
    if (button.focused && RectHeight(rect) > 22) { // smaller ones would cross the caption
        FocusFrame(framebuffer, Inflate(rect, -3, -3));
    }
}

} // namespace platform::display
