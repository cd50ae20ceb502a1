// The screen around the windows: the top bar and the desktop.
#pragma once

#include <string>
#include <vector>

#include "display/framebuffer.h"
#include "display/icons.h"
#include "user/screen_model.h"

namespace platform::display {

// Where the notification icons sit in the top bar: 16 by 16 pixels each, right-aligned
// before the "ok" button (or the bar's right end), the first icon rightmost. Hit testing
// of the icons uses the same places.
std::vector<RECT> TrayIconRects(const user::ScreenLayout& layout, size_t count);

// The bar with `title` at its left, the notification icons, and the "ok" button when the
// layout has one.
void DrawTopBar(Framebuffer& framebuffer, const user::ScreenView& view, const std::u16string& title,
                const IconSource& icons);

// The plain desktop over the work area, with `dateLine` in a band near its top.
void DrawDesktop(Framebuffer& framebuffer, const user::ScreenLayout& layout,
                 const std::u16string& dateLine);

} // namespace platform::display
