// Filled areas, lines and the 3-D edges of the standard look.
#pragma once

#include "display/framebuffer.h"

namespace platform::display {

void FillRect(Framebuffer& framebuffer, const RECT& rect, Color color);
void HorizontalLine(Framebuffer& framebuffer, int x0, int x1, int y, Color color); // [x0, x1)
void VerticalLine(Framebuffer& framebuffer, int x, int y0, int y1, Color color);   // [y0, y1)
// A one-pixel outline just inside `rect`.
void FrameRect(Framebuffer& framebuffer, const RECT& rect, Color color);
// The dotted outline that marks the control with the focus.
void FocusFrame(Framebuffer& framebuffer, const RECT& rect);
// A small solid triangle pointing down, centred in `rect` (combo box and scroll arrows), or up.
void ArrowGlyph(Framebuffer& framebuffer, const RECT& rect, bool pointsUp, Color color);
// Top to bottom colour gradient.
void FillGradient(Framebuffer& framebuffer, const RECT& rect, Color top, Color bottom);

// The two-pixel edges of a raised button and of a sunken (pressed or field) one.
void RaisedEdge(Framebuffer& framebuffer, const RECT& rect);
void SunkenEdge(Framebuffer& framebuffer, const RECT& rect);

// Pixels 0xAARRGGBB, row by row, laid over the screen with their transparency.
void BlendImage(Framebuffer& framebuffer, int x, int y, int width, int height,
                const uint32_t* pixels);

} // namespace platform::display
