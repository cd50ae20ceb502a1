// A 32-bit picture of the device screen (0xAARRGGBB, rows from the top) and the clipping
// that every drawing call honours.
#pragma once

#include <cstdint>
#include <vector>

#include <windef.h>

namespace platform::display {

using Color = uint32_t;

class Framebuffer {
public:
    Framebuffer(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::vector<Color>& Pixels() const { return pixels_; }
    Color At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

    // Drawing is limited to the clip rectangle; the whole screen when none is set.
    const RECT& Clip() const { return clip_; }
    void SetClip(const RECT& clip);

    // Writes one pixel (inside the clip), or mixes `color` over it by `coverage` (0..255).
    void Put(int x, int y, Color color);
    void Blend(int x, int y, Color color, int coverage);

private:
    bool Inside(int x, int y) const;

    int width_;
    int height_;
    std::vector<Color> pixels_;
    RECT clip_;
};

// Narrows the clip for the lifetime of the object and restores it afterwards.
class ClipScope {
public:
    ClipScope(Framebuffer& framebuffer, const RECT& area);
    ~ClipScope();
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    Framebuffer& framebuffer_;
    RECT saved_;
};

RECT Intersect(const RECT& a, const RECT& b);
bool IsEmpty(const RECT& rect);
RECT Inflate(const RECT& rect, int dx, int dy);
inline int RectWidth(const RECT& rect) {
    return rect.right - rect.left;
}
inline int RectHeight(const RECT& rect) {
    return rect.bottom - rect.top;
}

} // namespace platform::display
