// Which back end shows the screen, and how large.
#pragma once

#include <string>

namespace platform::display {

enum class BackendKind { Headless, Sdl };

// FORKLINE_DISPLAY as given ("" when unset), and whether the host names a display
// ($DISPLAY or $WAYLAND_DISPLAY). Unset means the window when a display is named. An
// unknown value means headless (the caller says so once).
BackendKind ChooseBackend(const std::string& setting, bool hostHasDisplay);
bool IsKnownBackend(const std::string& setting);

// FORKLINE_SCALE: a whole number from 1 to 8; unset or anything else gives 2.
int ScreenScale(const char* setting);

} // namespace platform::display
