// The screen's fonts, rasterised by FreeType: DejaVu Sans at 8 points on a 96 dpi screen,
// standing in for the device's dialog font, in a regular and a bold face, and a 7-point
// face for labels that cannot fit their control otherwise.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::display {

// One antialiased glyph: a coverage map (0..255) placed relative to the pen on the baseline.
struct Glyph {
    int width = 0;
    int rows = 0;
    int left = 0;    // from the pen to the first column
    int top = 0;     // from the baseline up to the first row
    int advance = 0; // pixels the pen moves on
    std::vector<uint8_t> coverage;
};

enum class FontStyle { Regular, Bold, Small };

// Vertical metrics of a face, in pixels.
struct FontMetrics {
    int ascent = 0;  // baseline to the top of the tallest glyphs
    int descent = 0; // baseline to the bottom of the lowest ones (positive)
    int lineHeight = 0;
    int capHeight = 0; // inked height of capital letters
};

class Font {
public:
    virtual ~Font() = default;
    virtual const FontMetrics& Metrics() const = 0;
    // An empty glyph for a character the face cannot draw, or when no face could be loaded.
    virtual const Glyph& GlyphFor(char32_t character) = 0;
};

// Shared, loaded on first use; safe to use from several threads.
Font& ScreenFont(FontStyle style);

} // namespace platform::display
