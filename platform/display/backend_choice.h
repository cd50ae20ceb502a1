// Which back end shows the screen, and how large.
#pragma once

#include <string>
#include <vector>

namespace platform::display {

// FORKLINE_DISPLAY as given ("" when unset), whether the host names a display ($DISPLAY or
// $WAYLAND_DISPLAY), and the names of the back ends there are. Unset means the window when
// a display is named. An unknown value means headless (the caller says so once).
std::string ChooseBackend(const std::string& setting, bool hostHasDisplay,
                          const std::vector<std::string>& known);
bool IsKnownBackend(const std::string& setting, const std::vector<std::string>& known);

// FORKLINE_SCALE: a whole number from 1 to 8; unset or anything else gives 2.
int ScreenScale(const char* setting);

} // namespace platform::display
