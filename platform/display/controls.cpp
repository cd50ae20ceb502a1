/*
 * Sends a control to the routine for its kind, after leaving out hidden and empty ones and
 * narrowing the clip to the control's rectangle. The kind routines rely on that clip and don't set
 * one for the whole control themselves where they are shown.
 */
#include "display/controls.h"

#include <winuser.h>

namespace platform::display {

void DrawControl(Framebuffer& framebuffer, const user::ControlView& control,
                 const IconSource& icons) {
    if (!control.visible || IsEmpty(control.rect)) {
        return;
    }
    // Nothing a control draws leaves its own rectangle.
    ClipScope clip(framebuffer, control.rect);
    switch (control.kind) {
    case user::ControlKind::Button:
        DrawPushButton(framebuffer, control);
        break;
    case user::ControlKind::GroupBox:
        DrawGroupBox(framebuffer, control);
        break;
    case user::ControlKind::Static:
        DrawStaticText(framebuffer, control);
        break;
    case user::ControlKind::IconStatic:
        DrawIconStatic(framebuffer, control, icons);
        break;
    case user::ControlKind::ComboBox:
        // This paints the closed field only; an open list needs a separate call to
        // DrawDropDownList.
        DrawComboBox(framebuffer, control);
        break;
    case user::ControlKind::ListBox:
        DrawListBox(framebuffer, control);
        break;
    case user::ControlKind::Edit:
        DrawEditField(framebuffer, control);
        break;
    case user::ControlKind::Other:
        break;
    }
}

} // namespace platform::display
