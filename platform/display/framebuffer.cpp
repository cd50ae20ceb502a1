#include "display/framebuffer.h"

#include <algorithm>

namespace platform::display {

namespace {

constexpr Color Opaque = 0xFF000000u;

int Mix(int from, int to, int coverage) {
    // Coverage 0 gives `from` and 255 gives `to`. From 100 to 200 at 128 the step is 12800 / 255 =
    // 50, so the result is 150.
    return from + (to - from) * coverage / 255;
}

} // namespace

// Negative sizes become 0. The pixel count and the clip use the corrected members, which are
// declared, and so initialised, before them.
Framebuffer::Framebuffer(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      pixels_(static_cast<size_t>(width_) * height_, Opaque), clip_{0, 0, width_, height_} {}

void Framebuffer::SetClip(const RECT& clip) {
    clip_ = Intersect(clip, RECT{0, 0, width_, height_});
}

bool Framebuffer::Inside(int x, int y) const {
    return x >= clip_.left && x < clip_.right && y >= clip_.top && y < clip_.bottom;
}

void Framebuffer::Put(int x, int y, Color color) {
    if (Inside(x, y)) {
        pixels_[static_cast<size_t>(y) * width_ + x] = color | Opaque;
    }
}

void Framebuffer::Blend(int x, int y, Color color, int coverage) {
    if (coverage <= 0 || !Inside(x, y)) {
        return;
    }
    Color& pixel = pixels_[static_cast<size_t>(y) * width_ + x];
    // Full coverage skips the mixing, since the old pixel contributes nothing.
    if (coverage >= 255) {
        pixel = color | Opaque;
        return;
    }
    const int red = Mix((pixel >> 16) & 0xFF, (color >> 16) & 0xFF, coverage);
    const int green = Mix((pixel >> 8) & 0xFF, (color >> 8) & 0xFF, coverage);
    const int blue = Mix(pixel & 0xFF, color & 0xFF, coverage);
    pixel = Opaque | (static_cast<Color>(red) << 16) | (static_cast<Color>(green) << 8) |
            static_cast<Color>(blue);
}

ClipScope::ClipScope(Framebuffer& framebuffer, const RECT& area)
    : framebuffer_(framebuffer), saved_(framebuffer.Clip()) {
    // Intersecting with the saved clip means that an inner scope can only narrow an outer one.
    // Scopes must end in reverse order, as block scope ensures, for the right clip to come back.
    framebuffer_.SetClip(Intersect(saved_, area));
}

ClipScope::~ClipScope() {
    framebuffer_.SetClip(saved_);
}

RECT Intersect(const RECT& a, const RECT& b) {
    RECT result{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
    // Rectangles that don't meet give a zero size instead of a negative one: columns 0 to 10 and
    // 20 to 30 yield left 20 and right 20.
    if (result.right < result.left) {
        result.right = result.left;
    }
    if (result.bottom < result.top) {
        result.bottom = result.top;
    }
    return result;
}

bool IsEmpty(const RECT& rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

RECT Inflate(const RECT& rect, int dx, int dy) {
    // Negative amounts shrink the rectangle; too large a shrink crosses the edges, which IsEmpty
    // reports as empty.
    return RECT{rect.left - dx, rect.top - dy, rect.right + dx, rect.bottom + dy};
}

} // namespace platform::display
