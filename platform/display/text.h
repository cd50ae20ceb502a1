// Lines of text: measuring, breaking into lines and drawing, clipped to a rectangle.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "display/framebuffer.h"
#include "display/glyphs.h"

namespace platform::display {

int TextWidth(Font& font, std::u16string_view text);

// Breaks at line feeds (a carriage return before one is dropped), and between words where
// a line would be wider than `width`; a word wider than `width` is broken between letters.
std::vector<std::u16string> WrapText(Font& font, std::u16string_view text, int width);
// Breaks at line feeds only.
std::vector<std::u16string> SplitLines(std::u16string_view text);

// Draws one line with its baseline at `baseline`, starting at pen position `x`.
void DrawTextLine(Framebuffer& framebuffer, Font& font, std::u16string_view text, int x,
                  int baseline, Color color);

// Whether DrawTextBlock, centring vertically, keeps every inked row of `lines` inside a
// rectangle `height` pixels high.
bool TextBlockFits(Font& font, const std::vector<std::u16string>& lines, int height);

enum class HorizontalAlign { Left, Center, Right };
enum class VerticalAlign { Top, Center };

// Lines inside `rect`, clipped to it. Centred blocks whose lines do not fit at the font's
// line height are set closer, down to the height of capitals, so short labels of several
// lines still fit a small button.
void DrawTextBlock(Framebuffer& framebuffer, Font& font, const std::vector<std::u16string>& lines,
                   const RECT& rect, HorizontalAlign horizontal, VerticalAlign vertical,
                   Color color);

} // namespace platform::display
