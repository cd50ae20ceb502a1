#include <winuser.h>

#include "display/controls.h"
#include "display/glyphs.h"
#include "display/palette.h"
#include "display/primitives.h"
#include "display/system_icons.h"
#include "display/text.h"
#include "display/window_drawing.h"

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
    if (!window.className.empty()) {
        return window.className == u"STATIC";
    }
    return !window.messageBox && window.controls.empty() && (window.style & WS_CAPTION) == 0;
}

// A message box's icon is the platform's own sign of its kind, drawn as a shape.
void DrawChild(Framebuffer& framebuffer, const user::WindowView& window,
               const user::ControlView& control, const IconSource& icons) {
    const SystemIcon sign = SystemIconFor(window.messageBoxType);
    if (window.messageBox && control.kind == user::ControlKind::IconStatic &&
        sign != SystemIcon::None && control.visible) {
        ClipScope clip(framebuffer, control.rect);
        DrawSystemIcon(framebuffer, sign, control.rect.left, control.rect.top);
        return;
    }
    DrawControl(framebuffer, control, icons);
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
            FrameRect(framebuffer, window.rect, palette::ButtonDarkShadow);
        } else if (IsBareWindow(window)) {
            DrawBareWindow(framebuffer, window);
        }
    }
    {
        ClipScope clip(framebuffer, window.rect);
        for (const user::ControlView& control : window.controls) {
            DrawChild(framebuffer, window, control, icons);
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
