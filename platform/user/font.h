// The dialog font: "MS Shell Dlg" maps to DejaVu Sans, measured through FreeType at 96 dpi.
// The renderer uses the same file and the same measures, so text fits where layout put it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::user::font {

constexpr int DefaultPointSize = 8;
constexpr int ScreenDpi = 96;

// The font file on the host.
const std::string& DialogFontPath();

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
