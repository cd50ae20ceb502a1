// What changed between two pictures of the screen, so a back end sends only that.
#pragma once

#include <vector>

#include <windef.h>

#include "display/framebuffer.h"

namespace platform::display {

// Rectangles that together cover every pixel that differs between `before` and `after`
// (both `width` x `height`): one per band of changed rows, as wide as the changes in it. Rows
// a few apart share a band, so a line of text is one rectangle, not one per pixel row.
std::vector<RECT> ChangedAreas(const std::vector<Color>& before, const std::vector<Color>& after,
                               int width, int height);

} // namespace platform::display
