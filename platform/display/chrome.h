// The screen around the windows: the top bar and the desktop.
#pragma once

#include <string>

#include "display/framebuffer.h"
#include "display/icons.h"
#include "user/screen_model.h"

namespace platform::display {

// The bar with `title` at its left, the notification icons where the snapshot places them,
// and the "ok" button when the layout has one.
void DrawTopBar(Framebuffer& framebuffer, const user::ScreenView& view, const std::u16string& title,
                const IconSource& icons);

// The plain desktop over the work area, with `dateLine` in a band near its top.
void DrawDesktop(Framebuffer& framebuffer, const user::ScreenLayout& layout,
                 const std::u16string& dateLine);

} // namespace platform::display
