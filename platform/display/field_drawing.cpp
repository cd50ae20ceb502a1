// Edit fields and the closed part of combo boxes: a framed field, its text and the caret.
#include <algorithm>

#include <winuser.h>

#include "display/control_text.h"
#include "display/controls.h"
#include "display/palette.h"
#include "display/primitives.h"
#include "display/text.h"

namespace platform::display {

namespace {

constexpr int TextInset = 3;

// The text of a one-line field, vertically centred; with a caret when `caret` >= 0. Text
// longer than the field scrolls left so that the caret stays in view.
void DrawFieldText(Framebuffer& framebuffer, const RECT& area, std::u16string_view text,
                   Color color, int caret) {
    Font& font = ScreenFont(FontStyle::Regular);
    const FontMetrics& metrics = font.Metrics();
    // Half the spare height goes above the line: an area of 20 with a line height of 13 starts the
    // text 3 pixels down.
    const int lineTop = area.top + (RectHeight(area) - metrics.lineHeight) / 2;
    int caretOffset = 0;
    int scroll = 0;
    if (caret >= 0) {
        // A caret beyond the end of the text is treated as standing at its end, which keeps
        // `substr` within bounds.
        const size_t position = std::min(static_cast<size_t>(caret), text.size());
        caretOffset = TextWidth(font, text.substr(0, position));
        // Scrolling starts only when the caret would pass the last two columns. In an area 100
        // wide, a caret offset of 130 gives a scroll of 32 and puts the caret at column 98, still
        // inside the exclusive right edge.
        scroll = std::max(0, caretOffset - (RectWidth(area) - 2));
    }
    // Scrolled text begins left of the area, and long text runs past its right; the clip cuts off
    // both.
    ClipScope clip(framebuffer, area);
    // The text is placed by its baseline, so the ascent is added to the top of the line.
    DrawTextLine(framebuffer, font, text, area.left - scroll, lineTop + metrics.ascent, color);
    if (caret >= 0) {
        const int x = area.left + caretOffset - scroll;
        VerticalLine(framebuffer, x, lineTop, lineTop + metrics.lineHeight, palette::WindowText);
    }
}

RECT FieldInterior(const RECT& rect) {
    return Inflate(rect, -1, -1);
}

Color FieldBackground(const user::ControlView& control) {
    return control.enabled ? palette::Window : palette::ButtonFace;
}

} // namespace

void DrawEditField(Framebuffer& framebuffer, const user::ControlView& edit) {
    FillRect(framebuffer, edit.rect, FieldBackground(edit));
    FrameRect(framebuffer, edit.rect, palette::FieldBorder);
    const RECT interior = FieldInterior(edit.rect);
    // The interior already lies one pixel inside the frame, hence the -1: the text starts
    // TextInset pixels from the outer left edge.
    const RECT area{interior.left + TextInset - 1, interior.top, interior.right - 1,
                    interior.bottom};
    // Passing -1 means no caret and also no scrolling, so a field without focus shows the start of
    // its text.
    DrawFieldText(framebuffer, area, edit.text, TextColor(edit), edit.focused ? edit.caret : -1);
}

void DrawComboBox(Framebuffer& framebuffer, const user::ControlView& comboBox) {
    const RECT& rect = comboBox.rect;
    FillRect(framebuffer, rect, FieldBackground(comboBox));
    FrameRect(framebuffer, rect, palette::FieldBorder);
    const RECT interior = FieldInterior(rect);

    // ComboArrowWidth includes the frame, so it is measured from the outer edge: a box from 0 to
    // 100 gets its arrow at 84 to 99. The maximum keeps the button's left edge inside the frame
    // when the box is narrower than that.
    const RECT arrow{std::max(interior.left, static_cast<LONG>(rect.right - ComboArrowWidth)),
                     interior.top, interior.right, interior.bottom};
    FillRect(framebuffer, arrow, palette::ButtonFace);
    if (comboBox.droppedDown) {
        SunkenEdge(framebuffer, arrow);
    } else {
        RaisedEdge(framebuffer, arrow);
    }
    ArrowGlyph(framebuffer, Inflate(arrow, -2, -2), false,
               comboBox.enabled ? palette::WindowText : palette::GrayText);

    const RECT text{interior.left + TextInset - 1, interior.top, arrow.left - 1, interior.bottom};
    // The combo box type sits in the low two bits of the style; without the mask, any other style
    // bit would make the comparison fail.
    const bool listOnly = (comboBox.style & 0x3u) == CBS_DROPDOWNLIST;
    if (listOnly && comboBox.focused && comboBox.enabled && !comboBox.droppedDown) {
        // A focused drop-down list shows its choice selected.
        FillRect(framebuffer,
                 RECT{interior.left + 1, interior.top + 1, arrow.left - 1, interior.bottom - 1},
                 palette::Highlight);
        DrawFieldText(framebuffer, text, comboBox.text, palette::HighlightText, -1);
        return;
    }
    // A drop-down list has no text to edit, so only the other types show a caret.
    const int caret = !listOnly && comboBox.focused ? comboBox.caret : -1;
    DrawFieldText(framebuffer, text, comboBox.text, TextColor(comboBox), caret);
}

} // namespace platform::display
