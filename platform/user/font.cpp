/*
 * Measures text in the regular face and breaks it into lines by those measures. WrapText splits at
 * line feeds and passes each piece to BreakLine, which fills lines word by word and asks TextWidth
 * whether they fit. When the face is not loaded, fixed default measures are used instead, so
 * layout still works.
 */
#include "user/font.h"

namespace platform::user::font {
namespace {

// The advance of every character when no font file could be opened.
constexpr int FallbackAdvance = 6;

// Appends at least one line, even for empty input, which is how blank lines in a text survive.
void BreakLine(std::u16string_view line, int width, int pointSize,
               std::vector<std::u16string>& lines) {
    std::u16string current;
    size_t position = 0;
    while (position < line.size()) {
        size_t blank = line.find(u' ', position);
        size_t end = blank == std::u16string_view::npos ? line.size() : blank;
        std::u16string word(line.substr(position, end - position));
        std::u16string candidate = current.empty() ? word : current + u' ' + word;
        // The first word is taken whatever its width; the loop below cuts it if needed.
        if (current.empty() || TextWidth(candidate, pointSize) <= width) {
            current = candidate;
        } else {
            lines.push_back(current);
            current = word;
        }
        // A word wider than the line is cut where it no longer fits.
        while (current.size() > 1 && TextWidth(current, pointSize) > width) {
            // Tries ever shorter prefixes but never less than one unit, so each cut shortens the
            // rest and the loop ends even at width 0.
            size_t fit = current.size() - 1;
            while (fit > 1 &&
                   TextWidth(std::u16string_view(current).substr(0, fit), pointSize) > width) {
                --fit;
            }
            lines.push_back(current.substr(0, fit));
            current.erase(0, fit);
        }
        // Steps over one blank. A second blank in a row then reads as an empty word, which keeps
        // inner runs of blanks but loses those that begin a line.
        position = end + 1;
    }
    lines.push_back(current);
}

} // namespace

Metrics GetMetrics(int pointSize) {
    Face& face = FaceOf(Weight::Regular, pointSize);
    Metrics metrics;
    if (!face.Loaded()) {
        return metrics;
    }
    metrics.ascent = face.Metrics().ascent;
    metrics.descent = face.Metrics().descent;
    metrics.height = face.Metrics().lineHeight;
    int alphabet = 0;
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        alphabet += face.GlyphFor(letter).advance + face.GlyphFor(letter - u'A' + u'a').advance;
    }
    // The sum covers 52 letters, so this is the average rounded to nearest: a sum of 338 gives 13
    // per pair, and (13 + 1) / 2 is 7.
    metrics.averageWidth = (alphabet / 26 + 1) / 2;
    return metrics;
}

// Measured one UTF-16 unit at a time, as the platform's window system measures.
int TextWidth(std::u16string_view text, int pointSize) {
    Face& face = FaceOf(Weight::Regular, pointSize);
    int width = 0;
    for (char16_t character : text) {
        width += face.Loaded() ? face.GlyphFor(character).advance : FallbackAdvance;
    }
    return width;
}

std::vector<std::u16string> WrapText(std::u16string_view text, int width, int pointSize) {
    std::vector<std::u16string> lines;
    size_t start = 0;
    for (;;) {
        size_t feed = text.find(u'\n', start);
        std::u16string_view line = text.substr(
            start, feed == std::u16string_view::npos ? std::u16string_view::npos : feed - start);
        // Drops the carriage return of a CR LF pair, which would otherwise be measured as a
        // character.
        if (!line.empty() && line.back() == u'\r') {
            line.remove_suffix(1);
        }
        BreakLine(line, width, pointSize, lines);
        if (feed == std::u16string_view::npos) {
            break;
        }
        start = feed + 1;
    }
    return lines;
}

} // namespace platform::user::font
