// The input panel: the on-screen keyboard at the bottom of the screen while it is up.
#pragma once

#include <string>
#include <vector>

#include "display/framebuffer.h"

namespace platform::display {

// One key, in screen pixels, as the window system lays the keyboard out for hit testing.
struct PanelKey {
    RECT rect{};
    std::u16string label;
    bool pressed = false;
};

void DrawInputPanel(Framebuffer& framebuffer, const RECT& panel, const std::vector<PanelKey>& keys);

} // namespace platform::display
