/*
 * Saves the current screen as a PNG by passing a fresh rendering straight to WritePng.
 */
#include "display/screenshot.h"

#include "display/display.h"
#include "display/png_file.h"

namespace platform::display {

bool SaveScreenshot(const std::string& path, std::string& error) {
    // Checked first, so an empty name costs no rendering.
    if (path.empty()) {
        error = "no file name";
        return false;
    }
    return WritePng(RenderCurrentScreen(), path, error);
}

} // namespace platform::display
