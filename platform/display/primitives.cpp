/*
 * Builds the basic shapes of the screen out of single framebuffer pixels. Lines are
 * one-pixel-thick rectangles passed to FillRect, which limits them to the current clip; outlines,
 * arrows, gradients and 3-D edges are in turn made of lines. The focus frame and image blending
 * write their pixels directly instead. Rectangles are half-open throughout: right and bottom lie
 * one past the last pixel.
 */
#include "display/primitives.h"

#include <algorithm>

#include "display/palette.h"

namespace platform::display {

namespace {

// Mixes each 8-bit channel by itself so that none carries into its neighbour. A channel going from
// 60 to 26 at step 1 of 3 becomes 60 - 11 = 49, as the division drops the fraction. The last step
// gives exactly the target colour.
Color Interpolate(Color from, Color to, int step, int steps) {
    Color result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int a = static_cast<int>((from >> shift) & 0xFF);
        const int b = static_cast<int>((to >> shift) & 0xFF);
        result |= static_cast<Color>(a + (b - a) * step / std::max(steps, 1)) << shift;
    }
    return result;
}

} // namespace

void FillRect(Framebuffer& framebuffer, const RECT& rect, Color color) {
    // Intersecting first means the loops visit only pixels inside the clip, however large the
    // rectangle is. When nothing is left they don't run.
    const RECT area = Intersect(rect, framebuffer.Clip());
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            framebuffer.Put(x, y, color);
        }
    }
}

void HorizontalLine(Framebuffer& framebuffer, int x0, int x1, int y, Color color) {
    FillRect(framebuffer, RECT{x0, y, x1, y + 1}, color);
}

void VerticalLine(Framebuffer& framebuffer, int x, int y0, int y1, Color color) {
    FillRect(framebuffer, RECT{x, y0, x + 1, y1}, color);
}

void FrameRect(Framebuffer& framebuffer, const RECT& rect, Color color) {
    // Without this test a rectangle of zero height would still get lines, one of them at bottom -
    // 1, above its top.
    if (IsEmpty(rect)) {
        return;
    }
    HorizontalLine(framebuffer, rect.left, rect.right, rect.top, color);
    HorizontalLine(framebuffer, rect.left, rect.right, rect.bottom - 1, color);
    VerticalLine(framebuffer, rect.left, rect.top, rect.bottom, color);
    VerticalLine(framebuffer, rect.right - 1, rect.top, rect.bottom, color);
}

void FocusFrame(Framebuffer& framebuffer, const RECT& rect) {
    // Every second pixel is set, counted from the left and top edges: a width of 5 marks offsets
    // 0, 2 and 4. The right and bottom sides are placed at the last pixel inside, whatever the
    // size.
    for (int x = rect.left; x < rect.right; x += 2) {
        framebuffer.Put(x, rect.top, palette::WindowText);
        framebuffer.Put(x, rect.bottom - 1, palette::WindowText);
    }
    for (int y = rect.top; y < rect.bottom; y += 2) {
        framebuffer.Put(rect.left, y, palette::WindowText);
        framebuffer.Put(rect.right - 1, y, palette::WindowText);
    }
}

void ArrowGlyph(Framebuffer& framebuffer, const RECT& rect, bool pointsUp, Color color) {
    // In a 9 by 9 rectangle half is min(3, 4) = 3, which gives 4 rows of 1, 3, 5 and 7 pixels
    // around the centre column, starting 2 pixels down. The lower bound of 1 leaves a two-row
    // arrow in the smallest rectangles.
    const int half = std::max(1, std::min(RectWidth(rect) / 3, RectHeight(rect) / 2));
    const int rows = half + 1;
    const int centreX = rect.left + RectWidth(rect) / 2;
    const int top = rect.top + (RectHeight(rect) - rows) / 2;
    for (int row = 0; row < rows; ++row) {
        // This is the reach to each side of the centre: it grows from 0 when pointing up and
        // shrinks to 0 when pointing down.
        const int width = pointsUp ? row : rows - 1 - row;
        HorizontalLine(framebuffer, centreX - width, centreX + width + 1, top + row, color);
    }
}

void FillGradient(Framebuffer& framebuffer, const RECT& rect, Color top, Color bottom) {
    // One less than the height, so the last row lands on the bottom colour. A single row gives 0
    // steps, which Interpolate raises to 1 before dividing.
    const int steps = RectHeight(rect) - 1;
    for (int y = rect.top; y < rect.bottom; ++y) {
        HorizontalLine(framebuffer, rect.left, rect.right, y,
                       Interpolate(top, bottom, y - rect.top, steps));
    }
}

void RaisedEdge(Framebuffer& framebuffer, const RECT& rect) {
    // Two-pixel edges on opposite sides need 4 pixels; anything smaller gets a plain outline.
    if (RectWidth(rect) < 4 || RectHeight(rect) < 4) {
        FrameRect(framebuffer, rect, palette::ButtonDarkShadow);
        return;
    }
    const RECT inner = Inflate(rect, -1, -1);
    // The light lines stop one pixel short and the dark ones run the full length, so the top right
    // and bottom left corners belong to the dark side. The inner ring repeats this one pixel
    // further in.
    HorizontalLine(framebuffer, rect.left, rect.right - 1, rect.top, palette::ButtonHighlight);
    VerticalLine(framebuffer, rect.left, rect.top, rect.bottom - 1, palette::ButtonHighlight);
    HorizontalLine(framebuffer, rect.left, rect.right, rect.bottom - 1, palette::ButtonDarkShadow);
    VerticalLine(framebuffer, rect.right - 1, rect.top, rect.bottom, palette::ButtonDarkShadow);
    HorizontalLine(framebuffer, inner.left, inner.right - 1, inner.top, palette::ButtonLight);
    VerticalLine(framebuffer, inner.left, inner.top, inner.bottom - 1, palette::ButtonLight);
    HorizontalLine(framebuffer, inner.left, inner.right, inner.bottom - 1, palette::ButtonShadow);
    VerticalLine(framebuffer, inner.right - 1, inner.top, inner.bottom, palette::ButtonShadow);
}

void SunkenEdge(Framebuffer& framebuffer, const RECT& rect) {
    if (RectWidth(rect) < 4 || RectHeight(rect) < 4) {
        FrameRect(framebuffer, rect, palette::ButtonShadow);
        return;
    }
    const RECT inner = Inflate(rect, -1, -1);
    // The same geometry as the raised edge with the shades exchanged: dark at the top and left,
    // light at the bottom and right.
    HorizontalLine(framebuffer, rect.left, rect.right - 1, rect.top, palette::ButtonShadow);
    VerticalLine(framebuffer, rect.left, rect.top, rect.bottom - 1, palette::ButtonShadow);
    HorizontalLine(framebuffer, rect.left, rect.right, rect.bottom - 1, palette::ButtonHighlight);
    VerticalLine(framebuffer, rect.right - 1, rect.top, rect.bottom, palette::ButtonHighlight);
    HorizontalLine(framebuffer, inner.left, inner.right - 1, inner.top, palette::ButtonDarkShadow);
    VerticalLine(framebuffer, inner.left, inner.top, inner.bottom - 1, palette::ButtonDarkShadow);
    HorizontalLine(framebuffer, inner.left, inner.right, inner.bottom - 1, palette::ButtonLight);
    VerticalLine(framebuffer, inner.right - 1, inner.top, inner.bottom, palette::ButtonLight);
}

void BlendImage(Framebuffer& framebuffer, int x, int y, int width, int height,
                const uint32_t* pixels) {
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // The array must hold width * height pixels without padding: at width 16, row 2,
            // column 3 is element 35. The cast makes the multiplication run in size_t, so it can't
            // overflow an int.
            const uint32_t pixel = pixels[static_cast<size_t>(row) * width + column];
            // The top byte is passed on as an opacity from 0 to 255, apart from the colour.
            framebuffer.Blend(x + column, y + row, pixel & 0xFFFFFF, static_cast<int>(pixel >> 24));
        }
    }
}

} // namespace platform::display
