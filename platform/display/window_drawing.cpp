#include <winuser.h>

#include "display/controls.h"
#include "display/glyphs.h"
#include "display/palette.h"
#include "display/primitives.h"
#include "display/text.h"
#include "display/windows.h"

namespace platform::display {

namespace {

// A top-level window of a plain class (a STATIC created without WS_CHILD, say) shows its
// window text on a white ground, as the class would paint it.
void DrawBareWindow(Framebuffer& framebuffer, const user::WindowView& window) {
    Font& font = ScreenFont(FontStyle::Regular);
    const RECT area = Inflate(window.rect, -2, -2);
    DrawTextBlock(framebuffer, font, WrapText(font, window.title, RectWidth(area)), area,
                  HorizontalAlign::Left, VerticalAlign::Top, palette::WindowText);
}

bool IsBareWindow(const user::WindowView& window) {
    return !window.messageBox && window.controls.empty() && (window.style & WS_CAPTION) == 0;
}

} // namespace

void DrawWindow(Framebuffer& framebuffer, const user::WindowView& window, const IconSource& icons) {
    if (IsEmpty(window.rect)) {
        return;
    }
    {
        ClipScope clip(framebuffer, window.rect);
        FillRect(framebuffer, window.rect, palette::Window);
        if (window.messageBox) {
            DrawMessageBoxFrame(framebuffer, window);
        } else if (IsBareWindow(window)) {
            DrawBareWindow(framebuffer, window);
        }
    }
    {
        ClipScope clip(framebuffer, window.rect);
        for (const user::ControlView& control : window.controls) {
            DrawControl(framebuffer, control, icons);
        }
    }
    // Open lists go over everything of their window and may reach past its edge.
    for (const user::ControlView& control : window.controls) {
        if (control.kind == user::ControlKind::ComboBox) {
            DrawDropDownList(framebuffer, control);
        }
    }
}

} // namespace platform::display
