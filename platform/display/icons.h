// Where the renderer gets the pixels of an icon handle: the window system's resources on the
// device, a table of test pictures in the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <windef.h>

namespace platform::display {

struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0xAARRGGBB, row by row from the top
};

using IconSource = std::function<bool(HICON icon, IconImage& image)>;

} // namespace platform::display
