#include "display/glyphs.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace platform::display {

namespace {

constexpr int PointSize = 8;
constexpr int SmallPointSize = 7;
constexpr int ScreenDpi = 96;

const char* const RegularPaths[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
};
const char* const BoldPaths[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf",
};

int Pixels26Dot6(long value) {
    return static_cast<int>((value + 32) >> 6);
}
int PixelsRoundedUp(long value) {
    return static_cast<int>((value + 63) >> 6);
}

int PointsOf(FontStyle style) {
    return style == FontStyle::Small ? SmallPointSize : PointSize;
}

class FreeTypeFont final : public Font {
public:
    explicit FreeTypeFont(FontStyle style) {
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            std::fprintf(stderr, "forkline: the font engine could not start\n");
            return;
        }
        const auto& paths = style == FontStyle::Bold ? BoldPaths : RegularPaths;
        for (const char* path : paths) {
            if (FT_New_Face(library_, path, 0, &face_) == 0) {
                break;
            }
            face_ = nullptr;
        }
        if (face_ == nullptr ||
            FT_Set_Char_Size(face_, 0, PointsOf(style) * 64, ScreenDpi, ScreenDpi) != 0) {
            std::fprintf(stderr, "forkline: DejaVu Sans was not found; text is not drawn\n");
            return;
        }
        // Rounded up and added, as the window system measures the dialog font, so that a
        // line takes the height that layout gave it.
        metrics_.ascent = PixelsRoundedUp(face_->size->metrics.ascender);
        metrics_.descent = PixelsRoundedUp(-face_->size->metrics.descender);
        metrics_.lineHeight = metrics_.ascent + metrics_.descent;
        metrics_.capHeight = GlyphFor(U'H').top;
    }

    ~FreeTypeFont() override {
        if (face_ != nullptr) {
            FT_Done_Face(face_);
        }
        if (library_ != nullptr) {
            FT_Done_FreeType(library_);
        }
    }

    FreeTypeFont(const FreeTypeFont&) = delete;
    FreeTypeFont& operator=(const FreeTypeFont&) = delete;

    const FontMetrics& Metrics() const override { return metrics_; }

    // Entries are never removed, so a reference stays valid after the lock is released.
    const Glyph& GlyphFor(char32_t character) override {
        std::lock_guard lock(mutex_);
        auto found = cache_.find(character);
        if (found == cache_.end()) {
            found = cache_.emplace(character, Rasterise(character)).first;
        }
        return found->second;
    }

private:
    Glyph Rasterise(char32_t character) {
        Glyph glyph;
        if (face_ == nullptr ||
            // Default hinting: the advances then agree with the window system's measures.
            FT_Load_Char(face_, character, FT_LOAD_RENDER) != 0) {
            return glyph;
        }
        const FT_GlyphSlot slot = face_->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        glyph.width = static_cast<int>(bitmap.width);
        glyph.rows = static_cast<int>(bitmap.rows);
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.advance = Pixels26Dot6(slot->advance.x);
        glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.rows);
        for (int row = 0; row < glyph.rows; ++row) {
            const unsigned char* source =
                bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
            std::copy(source, source + glyph.width,
                      glyph.coverage.begin() + static_cast<ptrdiff_t>(row) * glyph.width);
        }
        return glyph;
    }

    std::mutex mutex_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    FontMetrics metrics_;
    std::unordered_map<char32_t, Glyph> cache_;
};

} // namespace

// Never destroyed: a display thread may still draw while the process runs its exit handlers.
Font& ScreenFont(FontStyle style) {
    static Font* const regular = new FreeTypeFont(FontStyle::Regular);
    static Font* const bold = new FreeTypeFont(FontStyle::Bold);
    static Font* const small = new FreeTypeFont(FontStyle::Small);
    switch (style) {
    case FontStyle::Bold:
        return *bold;
    case FontStyle::Small:
        return *small;
    case FontStyle::Regular:
        break;
    }
    return *regular;
}

} // namespace platform::display
