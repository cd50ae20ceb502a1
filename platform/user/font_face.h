// The dialog font's faces: "MS Shell Dlg" is DejaVu Sans, opened through FreeType for the
// device's 96 dpi screen. The window system's measures (user/font.h) and the renderer's
// glyphs both come from these faces, so text fits where layout put it.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::user::font {

constexpr int ScreenDpi = 96;
// "MS Shell Dlg" 8 pt, the size dialogs ask for.
constexpr int DefaultPointSize = 8;

enum class Weight { Regular, Bold };

// One antialiased glyph: a coverage map (0..255) placed relative to the pen on the baseline.
struct Glyph {
    int width = 0;
    int rows = 0;
    int left = 0;    // from the pen to the first column
    int top = 0;     // from the baseline up to the first row
    int advance = 0; // pixels the pen moves on
    std::vector<uint8_t> coverage;
};

// Vertical metrics of a face, in pixels; all 0 when the face could not be loaded.
struct FaceMetrics {
    int ascent = 0;  // baseline to the top of the tallest glyphs
    int descent = 0; // baseline to the bottom of the lowest ones (positive)
    int lineHeight = 0;
    int capHeight = 0; // inked height of capital letters
};

class Face {
public:
    virtual ~Face() = default;
    // False when no font file could be opened at this size; every glyph is then empty.
    virtual bool Loaded() const = 0;
    virtual const FaceMetrics& Metrics() const = 0;
    // An empty glyph for a character the face cannot draw. Glyphs are rasterised on first use
    // and kept, so the reference stays valid; safe to call from several threads.
    virtual const Glyph& GlyphFor(char32_t character) = 0;
};

// The face of one weight at one size, opened on first use and never destroyed: a display
// thread may still draw while the process runs its exit handlers.
Face& FaceOf(Weight weight, int pointSize);

} // namespace platform::user::font
