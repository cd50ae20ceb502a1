#include "user/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <mutex>

namespace platform::user::font {
namespace {

// FreeType faces are not thread-safe; every use goes through this lock.
class FontCache {
public:
    Metrics GetMetrics(int pointSize) {
        std::lock_guard guard(lock_);
        FT_Face face = FaceFor(pointSize);
        Metrics metrics;
        if (face == nullptr) {
            return metrics;
        }
        metrics.ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
        metrics.descent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
        metrics.height = metrics.ascent + metrics.descent;
        int alphabet = 0;
        for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
            alphabet += AdvanceLocked(face, pointSize, letter) +
                        AdvanceLocked(face, pointSize, letter - u'A' + u'a');
        }
        metrics.averageWidth = (alphabet / 26 + 1) / 2;
        return metrics;
    }

    int TextWidth(std::u16string_view text, int pointSize) {
        std::lock_guard guard(lock_);
        FT_Face face = FaceFor(pointSize);
        int width = 0;
        for (char16_t character : text) {
            width += face != nullptr ? AdvanceLocked(face, pointSize, character) : 6;
        }
        return width;
    }

private:
    FT_Face FaceFor(int pointSize) {
        if (!initialised_) {
            initialised_ = true;
            if (FT_Init_FreeType(&library_) != 0) {
                library_ = nullptr;
            }
        }
        if (library_ == nullptr) {
            return nullptr;
        }
        auto found = faces_.find(pointSize);
        if (found != faces_.end()) {
            return found->second;
        }
        FT_Face face = nullptr;
        if (FT_New_Face(library_, DialogFontPath().c_str(), 0, &face) != 0) {
            face = nullptr;
        } else if (FT_Set_Char_Size(face, 0, pointSize * 64, ScreenDpi, ScreenDpi) != 0) {
            FT_Done_Face(face);
            face = nullptr;
        }
        faces_[pointSize] = face;
        return face;
    }

    int AdvanceLocked(FT_Face face, int pointSize, char16_t character) {
        auto key = std::make_pair(pointSize, character);
        auto found = advances_.find(key);
        if (found != advances_.end()) {
            return found->second;
        }
        int advance = 0;
        if (FT_Load_Char(face, character, FT_LOAD_DEFAULT) == 0) {
            advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
        }
        advances_[key] = advance;
        return advance;
    }

    std::mutex lock_;
    bool initialised_ = false;
    FT_Library library_ = nullptr;
    std::map<int, FT_Face> faces_;
    std::map<std::pair<int, char16_t>, int> advances_;
};

FontCache& Cache() {
    static auto* cache = new FontCache;
    return *cache;
}

void BreakLine(std::u16string_view line, int width, int pointSize,
               std::vector<std::u16string>& lines) {
    std::u16string current;
    size_t position = 0;
    while (position < line.size()) {
        size_t blank = line.find(u' ', position);
        size_t end = blank == std::u16string_view::npos ? line.size() : blank;
        std::u16string word(line.substr(position, end - position));
        std::u16string candidate = current.empty() ? word : current + u' ' + word;
        if (current.empty() || TextWidth(candidate, pointSize) <= width) {
            current = candidate;
        } else {
            lines.push_back(current);
            current = word;
        }
        // A word wider than the line is cut where it no longer fits.
        while (current.size() > 1 && TextWidth(current, pointSize) > width) {
            size_t fit = current.size() - 1;
            while (fit > 1 &&
                   TextWidth(std::u16string_view(current).substr(0, fit), pointSize) > width) {
                --fit;
            }
            lines.push_back(current.substr(0, fit));
            current.erase(0, fit);
        }
        position = end + 1;
    }
    lines.push_back(current);
}

} // namespace

const std::string& DialogFontPath() {
    static const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    return path;
}

Metrics GetMetrics(int pointSize) {
    return Cache().GetMetrics(pointSize);
}

int TextWidth(std::u16string_view text, int pointSize) {
    return Cache().TextWidth(text, pointSize);
}

std::vector<std::u16string> WrapText(std::u16string_view text, int width, int pointSize) {
    std::vector<std::u16string> lines;
    size_t start = 0;
    for (;;) {
        size_t feed = text.find(u'\n', start);
        std::u16string_view line = text.substr(
            start, feed == std::u16string_view::npos ? std::u16string_view::npos : feed - start);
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
