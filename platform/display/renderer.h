// Draws the whole device screen from a snapshot of the window system.
#pragma once

#include <string>
#include <vector>

#include "display/framebuffer.h"
#include "display/icons.h"
#include "display/input_panel_drawing.h"
#include "user/screen_model.h"

namespace platform::display {

// What the snapshot names but does not hold: icon pixels, the keyboard's keys, the date.
struct RenderSources {
    IconSource icons;
    std::vector<PanelKey> panelKeys;
    std::u16string dateLine; // shown on the desktop, e.g. "Wednesday, December 23, 2026"
};

// A framebuffer of the layout's size with everything the snapshot shows.
Framebuffer RenderScreen(const user::ScreenView& view, const RenderSources& sources);

} // namespace platform::display
