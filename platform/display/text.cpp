/*
 * Measures, breaks and draws UTF-16 text with the glyphs of a Font. Measuring and drawing both
 * decode through CodePoints and step by each glyph's advance, so a measured width matches where
 * the pen ends up. Wrapping first splits at line feeds and then fills each paragraph word by word,
 * measuring as it goes. DrawTextBlock takes lines already broken, chooses their spacing and
 * position, and passes them one by one to DrawTextLine under a clip. The vertical fitting works
 * from inked rows, so tight labels can be set closer than the font's line height.
 */
#include "display/text.h"

#include <algorithm>

namespace platform::display {

namespace {

constexpr char32_t Replacement = 0xFFFD;

// Decodes UTF-16 one character at a time; unpaired surrogates become U+FFFD.
class CodePoints {
public:
    // Keeps a view, so the text must outlive the decoder.
    explicit CodePoints(std::u16string_view text) : text_(text) {}

    bool Next(char32_t& character) {
        if (position_ >= text_.size()) {
            return false;
        }
        const char16_t unit = text_[position_++];
        if (unit < 0xD800 || unit > 0xDFFF) {
            character = unit;
        } else if (unit <= 0xDBFF && position_ < text_.size() && text_[position_] >= 0xDC00 &&
                   text_[position_] <= 0xDFFF) {
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The increment
            // here consumes the second unit.
            character = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                        (static_cast<char32_t>(text_[position_++]) - 0xDC00);
        } else {
            // Only the unpaired unit is consumed, so D83D followed by "A" yields U+FFFD and then
            // "A".
            character = Replacement;
        }
        return true;
    }

private:
    std::u16string_view text_;
    size_t position_ = 0;
};

struct InkExtent {
    int above = 0; // rows above the baseline
    int below = 0; // rows below it
};

InkExtent LineInk(Font& font, std::u16string_view text) {
    InkExtent ink;
    CodePoints characters(text);
    char32_t character = 0;
    while (characters.Next(character)) {
        const Glyph& glyph = font.GlyphFor(character);
        // Glyphs without rows, such as a space, add no ink. A glyph with top 9 and 12 rows reaches
        // 9 above the baseline and 3 below; one that ends above the baseline gives a negative
        // value, which the maximum ignores.
        if (glyph.rows > 0) {
            ink.above = std::max(ink.above, glyph.top);
            ink.below = std::max(ink.below, glyph.rows - glyph.top);
        }
    }
    return ink;
}

// Appends the words of one paragraph (no line feeds) to `lines`, each line at most `width`.
void WrapParagraph(Font& font, std::u16string_view paragraph, int width,
                   std::vector<std::u16string>& lines) {
    std::u16string line;
    size_t position = 0;
    while (position < paragraph.size()) {
        const size_t spaceEnd = paragraph.find_first_not_of(u' ', position);
        // Only spaces are left, and they are dropped rather than kept at the end of the line.
        if (spaceEnd == std::u16string_view::npos) {
            break;
        }
        size_t wordEnd = paragraph.find(u' ', spaceEnd);
        if (wordEnd == std::u16string_view::npos) {
            wordEnd = paragraph.size();
        }
        const std::u16string_view spaces = paragraph.substr(position, spaceEnd - position);
        std::u16string_view word = paragraph.substr(spaceEnd, wordEnd - spaceEnd);
        position = wordEnd;

        std::u16string candidate = line;
        candidate.append(spaces).append(word);
        // An empty line takes the word whatever its width, and the loop below then breaks it if
        // needed. Spaces before the word are kept only when it joins a line that has text, so none
        // start a line.
        if (line.empty() || TextWidth(font, candidate) <= width) {
            line = line.empty() ? std::u16string(word) : candidate;
        } else {
            lines.push_back(line);
            line = std::u16string(word);
        }
        // A word too wide for any line is broken between letters.
        while (line.size() > 1 && TextWidth(font, line) > width) {
            size_t fits = line.size() - 1;
            while (fits > 1 && TextWidth(font, std::u16string_view(line).substr(0, fits)) > width) {
                --fits;
            }
            lines.push_back(line.substr(0, fits));
            line.erase(0, fits);
        }
    }
    // Pushed even when empty, so a blank paragraph keeps its place as a blank line.
    lines.push_back(line);
}

} // namespace

int TextWidth(Font& font, std::u16string_view text) {
    int width = 0;
    CodePoints characters(text);
    char32_t character = 0;
    while (characters.Next(character)) {
        width += font.GlyphFor(character).advance;
    }
    return width;
}

std::vector<std::u16string> SplitLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(u'\n', start);
        std::u16string_view line = text.substr(
            start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
        if (!line.empty() && line.back() == u'\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        // Tested after the line is stored, so empty text gives one empty line and "a\n" gives "a"
        // and an empty line.
        if (end == std::u16string_view::npos) {
            return lines;
        }
        start = end + 1;
    }
}

std::vector<std::u16string> WrapText(Font& font, std::u16string_view text, int width) {
    std::vector<std::u16string> lines;
    for (const std::u16string& paragraph : SplitLines(text)) {
        WrapParagraph(font, paragraph, width, lines);
    }
    return lines;
}

void DrawTextLine(Framebuffer& framebuffer, Font& font, std::u16string_view text, int x,
                  int baseline, Color color) {
    CodePoints characters(text);
    char32_t character = 0;
    while (characters.Next(character)) {
        const Glyph& glyph = font.GlyphFor(character);
        const int left = x + glyph.left;
        // glyph.top counts rows upwards from the baseline while framebuffer rows count downwards,
        // hence the subtraction.
        const int top = baseline - glyph.top;
        for (int row = 0; row < glyph.rows; ++row) {
            for (int column = 0; column < glyph.width; ++column) {
                framebuffer.Blend(left + column, top + row, color,
                                  glyph.coverage[static_cast<size_t>(row) * glyph.width + column]);
            }
        }
        x += glyph.advance;
    }
}

namespace {

// Baseline distance for centred lines: the line height when the boxes fit, else as close as
// the rectangle needs, with at least one clear row between lines.
int CenteredPitch(Font& font, const std::vector<std::u16string>& lines, int height) {
    const FontMetrics& metrics = font.Metrics();
    const int count = static_cast<int>(lines.size());
    // The test for a single line also keeps the division below from dividing by zero.
    if (count <= 1 || count * metrics.lineHeight <= height) {
        return metrics.lineHeight;
    }
    const int room =
        height - LineInk(font, lines.front()).above - LineInk(font, lines.back()).below;
    // Three lines in a height of 40, with lineHeight 16, capHeight 9 and ink 10 above and 3 below,
    // have room 27 and a pitch of 27 / 2 = 13. The clamp needs capHeight + 1 to be no more than
    // lineHeight.
    return std::clamp(room / (count - 1), metrics.capHeight + 1, metrics.lineHeight);
}

// Reads the first and last line, so `lines` must not be empty; both callers check that first.
int InkHeight(Font& font, const std::vector<std::u16string>& lines, int pitch) {
    const int count = static_cast<int>(lines.size());
    return LineInk(font, lines.front()).above + (count - 1) * pitch +
           LineInk(font, lines.back()).below;
}

} // namespace

bool TextBlockFits(Font& font, const std::vector<std::u16string>& lines, int height) {
    if (lines.empty()) {
        return true;
    }
    // The pitch stops shrinking at capHeight + 1, so the ink can still be taller than the
    // rectangle, and then the answer is false.
    return InkHeight(font, lines, CenteredPitch(font, lines, height)) <= height;
}

void DrawTextBlock(Framebuffer& framebuffer, Font& font, const std::vector<std::u16string>& lines,
                   const RECT& rect, HorizontalAlign horizontal, VerticalAlign vertical,
                   Color color) {
    if (lines.empty()) {
        return;
    }
    const FontMetrics& metrics = font.Metrics();
    const int count = static_cast<int>(lines.size());
    const int height = RectHeight(rect);
    int pitch = metrics.lineHeight;
    int firstBaseline = rect.top + metrics.ascent;
    if (vertical == VerticalAlign::Center) {
        pitch = CenteredPitch(font, lines, height);
        if (pitch == metrics.lineHeight) {
            // Two lines of 16 in a height of 40 leave 8 rows, so the block starts 4 below the top.
            // A single line taller than the rectangle gets a negative offset, and the clip trims
            // it.
            firstBaseline = rect.top + (height - count * pitch) / 2 + metrics.ascent;
        } else {
            // Set close: centre the ink rather than the line boxes.
            const int inkHeight = InkHeight(font, lines, pitch);
            firstBaseline =
                rect.top + (height - inkHeight) / 2 + LineInk(font, lines.front()).above;
        }
    }
    ClipScope clip(framebuffer, rect);
    for (int index = 0; index < count; ++index) {
        const int width = TextWidth(font, lines[index]);
        int x = rect.left;
        if (horizontal == HorizontalAlign::Center) {
            // A line wider than the rectangle starts left of it, so the clip cuts both ends.
            x = rect.left + (RectWidth(rect) - width) / 2;
        } else if (horizontal == HorizontalAlign::Right) {
            x = rect.right - width;
        }
        DrawTextLine(framebuffer, font, lines[index], x, firstBaseline + index * pitch, color);
    }
}

} // namespace platform::display
