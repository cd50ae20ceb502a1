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

// A multi-line caption is set in the dialog font when it fits with a clear row above and
// below; else in the small face, which may then use every row inside the outer frame.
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
    // The caption may use the rows of the inner bevel: a two-line caption in a button one
    // dialog line high needs them.
    RECT area{rect.left + 3, rect.top + 1, rect.right - 3, rect.bottom - 1};
    if (button.pressed) {
        area = RECT{area.left + 1, area.top + 1, area.right + 1, area.bottom + 1};
    }
    const ButtonCaption caption = LayOutCaption(button, area);
    DrawTextBlock(framebuffer, *caption.font, caption.lines, Intersect(area, Inflate(rect, -1, -1)),
                  ButtonHorizontalAlign(button.style), VerticalAlign::Center, TextColor(button));
    if (button.focused && RectHeight(rect) > 22) { // smaller ones would cross the caption
        FocusFrame(framebuffer, Inflate(rect, -3, -3));
    }
}

} // namespace platform::display
