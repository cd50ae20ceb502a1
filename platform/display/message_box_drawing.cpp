/*
 * Draws the frame and body of a message box in one of two ways. A box with static or icon controls
 * of its own gets just a background and an outline, while any other gets a caption strip, an icon
 * chosen by its type, and its text wrapped beside the icon. Buttons aren't drawn here, but their
 * positions limit how far down the text may go.
 */
#include <algorithm>

#include "display/glyphs.h"
#include "display/palette.h"
#include "display/primitives.h"
#include "display/system_icons.h"
#include "display/text.h"
#include "display/windows.h"

namespace platform::display {

namespace {

constexpr int Margin = 8;

// The body ends above the highest button, so the text never runs under it.
int TextBottom(const user::WindowView& messageBox) {
    // With the box's bottom at 200 the text may reach 192; a visible button whose top is at 170
    // lowers that limit to 166. Hidden buttons don't count.
    int bottom = messageBox.rect.bottom - Margin;
    for (const user::ControlView& control : messageBox.controls) {
        if (control.visible && control.kind == user::ControlKind::Button) {
            bottom = std::min(bottom, static_cast<int>(control.rect.top) - 4);
        }
    }
    return bottom;
}

// One static or icon control is enough, even a hidden one, since visibility isn't tested here.
bool HasOwnTextControls(const user::WindowView& messageBox) {
    for (const user::ControlView& control : messageBox.controls) {
        if (control.kind == user::ControlKind::Static ||
            control.kind == user::ControlKind::IconStatic) {
            return true;
        }
    }
    return false;
}

} // namespace

int MessageBoxCaptionHeight() {
    // The strip follows the bold face: a line height of 14 gives 22 pixels.
    return ScreenFont(FontStyle::Bold).Metrics().lineHeight + 8;
}

void DrawMessageBoxFrame(Framebuffer& framebuffer, const user::WindowView& messageBox) {
    const RECT& rect = messageBox.rect;
    ClipScope clip(framebuffer, rect);
    FillRect(framebuffer, rect, palette::Window);
    if (HasOwnTextControls(messageBox)) {
        // Its icon, text and buttons are controls of their own; the caption is in the top bar.
        FrameRect(framebuffer, rect, palette::ButtonDarkShadow);
        return;
    }
    const RECT caption{rect.left, rect.top, rect.right, rect.top + MessageBoxCaptionHeight()};
    FillGradient(framebuffer, caption, palette::CaptionTop, palette::CaptionBottom);
    DrawTextBlock(framebuffer, ScreenFont(FontStyle::Bold), {messageBox.title},
                  RECT{caption.left + 6, caption.top, caption.right - 4, caption.bottom},
                  HorizontalAlign::Left, VerticalAlign::Center, palette::TopBarText);
    // The outline comes after the gradient, which fills the strip from edge to edge and would
    // otherwise cover it.
    FrameRect(framebuffer, rect, palette::ButtonDarkShadow);

    const int bodyTop = caption.bottom + Margin;
    int textLeft = rect.left + Margin;
    const SystemIcon icon = SystemIconFor(messageBox.messageBoxType);
    if (icon != SystemIcon::None) {
        DrawSystemIcon(framebuffer, icon, textLeft, bodyTop);
        // The text moves right only when there is an icon. This must happen before textArea is
        // built, because the wrapping width is taken from it.
        textLeft += SystemIconSize + Margin;
    }
    const RECT textArea{textLeft, bodyTop, rect.right - Margin, TextBottom(messageBox)};
    Font& font = ScreenFont(FontStyle::Regular);
    DrawTextBlock(framebuffer, font, WrapText(font, messageBox.messageText, RectWidth(textArea)),
                  textArea, HorizontalAlign::Left, VerticalAlign::Top, palette::WindowText);
}

} // namespace platform::display
