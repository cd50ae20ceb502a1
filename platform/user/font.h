// The window system's measures of the dialog font, taken from the regular face that the
// renderer draws with (user/font_face.h), so text fits where layout put it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "user/font_face.h"

namespace platform::user::font {

// The defaults stand in when no font file could be opened.
struct Metrics {
    int height = 13; // ascent + descent, in pixels
    int ascent = 10;
    int descent = 3;
    int averageWidth = 6; // of "A..Za..z", rounded as the platform rounds dialog base units
};

Metrics GetMetrics(int pointSize = DefaultPointSize);
int TextWidth(std::u16string_view text, int pointSize = DefaultPointSize);
// Breaks text into lines no wider than `width` at blanks (a word wider than a line is cut),
// and at line feeds.
std::vector<std::u16string> WrapText(std::u16string_view text, int width,
                                     int pointSize = DefaultPointSize);

} // namespace platform::user::font
