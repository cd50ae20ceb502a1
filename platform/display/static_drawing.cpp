// Static text, static icons and group boxes: the parts of a dialog that only show.
#include <winuser.h>

#include "display/control_text.h"
#include "display/controls.h"
#include "display/palette.h"
#include "display/primitives.h"
#include "display/text.h"

namespace platform::display {

namespace {

HorizontalAlign StaticAlign(DWORD style) {
    // The mask drops the other style bits, so an alignment combined with SS_NOPREFIX, for example,
    // still matches its case.
    switch (style & SS_TYPEMASK) {
    case SS_CENTER:
        return HorizontalAlign::Center;
    case SS_RIGHT:
        return HorizontalAlign::Right;
    default:
        return HorizontalAlign::Left;
    }
}

} // namespace

void DrawStaticText(Framebuffer& framebuffer, const user::ControlView& control) {
    Font& font = ScreenFont(FontStyle::Regular);
    const std::u16string text = CaptionWithoutMnemonics(control.text);
    DrawTextBlock(framebuffer, font, WrapText(font, text, RectWidth(control.rect)), control.rect,
                  StaticAlign(control.style), VerticalAlign::Top, TextColor(control));
}

void DrawIconStatic(Framebuffer& framebuffer, const user::ControlView& control,
                    const IconSource& icons) {
    IconImage image;
    // The order matters: `image` has a size to check only after the icon source has filled it. A
    // buffer shorter than width times height would make the blend read past its end; a 32 by 32
    // icon needs 1024 pixels.
    if (control.icon == nullptr || !icons || !icons(control.icon, image) ||
        image.pixels.size() < static_cast<size_t>(image.width) * image.height) {
        return;
    }
    BlendImage(framebuffer, control.rect.left, control.rect.top, image.width, image.height,
               image.pixels.data());
}

void DrawGroupBox(Framebuffer& framebuffer, const user::ControlView& groupBox) {
    Font& font = ScreenFont(FontStyle::Regular);
    const FontMetrics& metrics = font.Metrics();
    const RECT& rect = groupBox.rect;
    // The frame's top edge runs through the middle of the caption's capitals.
    const int frameTop = rect.top + metrics.ascent - metrics.capHeight / 2 - 1;
    // With rect.top 10, ascent 12 and capHeight 9 the baseline is at 22, the capitals fill rows 13
    // to 21, and frameTop is 10 + 12 - 4 - 1 = 17, their middle row.
    const RECT frame{rect.left, frameTop, rect.right, rect.bottom};
    FrameRect(framebuffer, RECT{frame.left, frame.top, frame.right - 1, frame.bottom - 1},
              palette::ButtonShadow);
    // The same outline one pixel further right and down, drawn second, makes the pair look like an
    // etched groove.
    FrameRect(framebuffer, RECT{frame.left + 1, frame.top + 1, frame.right, frame.bottom},
              palette::ButtonHighlight);

    const std::u16string caption = CaptionWithoutMnemonics(groupBox.text);
    if (caption.empty()) {
        return;
    }
    const int captionLeft = rect.left + 6;
    // The limit keeps a long caption from wiping out the top right corner: in a box 100 wide it is
    // at most 90, so the patch behind it ends at 6 + 90 + 2 = 98.
    const int captionWidth = std::min(TextWidth(font, caption), RectWidth(rect) - 10);
    // Blanks the frame behind the caption before the text is drawn. The bottom of frameTop + 2
    // takes in both the shadow row and the highlight row below it.
    FillRect(framebuffer,
             RECT{captionLeft - 2, rect.top, captionLeft + captionWidth + 2, frameTop + 2},
             palette::Window);
    DrawTextBlock(framebuffer, font, {caption},
                  RECT{captionLeft, rect.top, captionLeft + captionWidth, rect.bottom},
                  HorizontalAlign::Left, VerticalAlign::Top,
                  groupBox.enabled ? palette::GroupCaption : palette::GrayText);
}

} // namespace platform::display
