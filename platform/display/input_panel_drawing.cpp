/*
 * Paints the on-screen keyboard from key rectangles and labels that the caller supplies.
 * DrawInputPanel lays down the background and top line first, then DrawKey paints each key over
 * them in the order of the list, so a later key covers an earlier one where they overlap.
 */
#include "display/input_panel_drawing.h"

#include "display/glyphs.h"
#include "display/palette.h"
#include "display/primitives.h"
#include "display/text.h"

namespace platform::display {

namespace {

void DrawKey(Framebuffer& framebuffer, const PanelKey& key) {
    ClipScope clip(framebuffer, key.rect);
    FillRect(framebuffer, key.rect, key.pressed ? palette::ButtonShadow : palette::Window);
    FrameRect(framebuffer, key.rect, palette::ButtonShadow);
    // Long labels (Tab, Shift, Enter) fall back to the small face.
    Font& regular = ScreenFont(FontStyle::Regular);
    // The 2 allows for the one-pixel border on both sides: a label 20 pixels wide needs a key at
    // least 22 wide to keep the regular face.
    Font& font = TextWidth(regular, key.label) + 2 <= RectWidth(key.rect)
                     ? regular
                     : ScreenFont(FontStyle::Small);
    DrawTextBlock(framebuffer, font, {key.label}, Inflate(key.rect, -1, -1),
                  HorizontalAlign::Center, VerticalAlign::Center,
                  key.pressed ? palette::HighlightText : palette::WindowText);
}

} // namespace

void DrawInputPanel(Framebuffer& framebuffer, const RECT& panel,
                    const std::vector<PanelKey>& keys) {
    if (IsEmpty(panel)) {
        return;
    }
    // The clip is set before anything is painted, to hold the drawing to the panel's rectangle.
    ClipScope clip(framebuffer, panel);
    FillRect(framebuffer, panel, palette::PanelBackground);
    HorizontalLine(framebuffer, panel.left, panel.right, panel.top, palette::ButtonDarkShadow);
    for (const PanelKey& key : keys) {
        DrawKey(framebuffer, key);
    }
}

} // namespace platform::display
