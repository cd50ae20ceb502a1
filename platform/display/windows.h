// Top-level windows: dialogs with their controls, message boxes, and bare text windows.
#pragma once

#include "display/framebuffer.h"
#include "display/icons.h"
#include "user/screen_model.h"

namespace platform::display {

void DrawWindow(Framebuffer& framebuffer, const user::WindowView& window, const IconSource& icons);

// The frame, caption strip, icon and text of a message box; its buttons are controls.
void DrawMessageBoxFrame(Framebuffer& framebuffer, const user::WindowView& messageBox);

// Height of a message box's caption strip.
int MessageBoxCaptionHeight();

} // namespace platform::display
