// Pictures of the device screen.
#pragma once

#include <string>

namespace platform::display {

// Renders the screen as it is now and writes it as a PNG file. On failure returns false
// and sets `error` to a line that says why.
bool SaveScreenshot(const std::string& path, std::string& error);

} // namespace platform::display
