// Top-level windows: dialogs with their controls, message boxes, and bare text windows.
#pragma once

#include "display/framebuffer.h"
#include "display/icons.h"
#include "user/screen_model.h"

namespace platform::display {

// A message box is a framed window whose icon, text and buttons are controls; its caption
// shows in the top bar.
void DrawWindow(Framebuffer& framebuffer, const user::WindowView& window, const IconSource& icons);

} // namespace platform::display
