/*
 * Opens DejaVu Sans through FreeType and serves its metrics and rendered glyphs. FaceOf keeps one
 * face per weight and size for the whole process; a face loads its font and metrics on
 * construction, then renders each glyph on first request and answers later ones from its cache.
 * One lock guards the table of faces, and each face has another for its FreeType objects and
 * cache. If no font can be opened the face still exists, with zero metrics and empty glyphs, so
 * callers always get an object.
 */
#include "user/font_face.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace platform::user::font {

namespace {

// Where the distributions put DejaVu Sans; the first that opens is used.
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

// FreeType counts in 64ths of a pixel. This rounds to nearest: 95 gives 1, 96 (one and a half
// pixels) gives 2.
int Pixels26Dot6(long value) {
    return static_cast<int>((value + 32) >> 6);
}
// Rounds up to a whole pixel: 64 gives 1, 65 gives 2.
int PixelsRoundedUp(long value) {
    return static_cast<int>((value + 63) >> 6);
}

// Owners of FreeType's handles, so that a face whose construction throws gives them back.
struct LibraryHandle {
    FT_Library handle = nullptr;
    ~LibraryHandle() {
        if (handle != nullptr) {
            FT_Done_FreeType(handle);
        }
    }
};
struct FaceHandle {
    FT_Face handle = nullptr;
    ~FaceHandle() {
        if (handle != nullptr) {
            FT_Done_Face(handle);
        }
    }
};

// Each face has a FreeType library of its own: FreeType objects are not thread-safe, and a
// face's lock then covers everything it touches.
class FreeTypeFace final : public Face {
public:
    FreeTypeFace(Weight weight, int pointSize) {
        if (FT_Init_FreeType(&library_.handle) != 0) {
            library_.handle = nullptr;
            std::fprintf(stderr, "forkline: the font engine could not start\n");
            return;
        }
        const auto& paths = weight == Weight::Bold ? BoldPaths : RegularPaths;
        for (const char* path : paths) {
            if (FT_New_Face(library_.handle, path, 0, &face_.handle) == 0) {
                break;
            }
            face_.handle = nullptr;
        }
        // The size is passed in 64ths of a point, so 8 pt is 512, which at 96 dpi makes an em of
        // about 10.7 pixels. A font that refuses the size is closed and treated as not found.
        if (face_.handle != nullptr &&
            FT_Set_Char_Size(face_.handle, 0, pointSize * 64, ScreenDpi, ScreenDpi) != 0) {
            FT_Done_Face(face_.handle);
            face_.handle = nullptr;
        }
        if (face_.handle == nullptr) {
            std::fprintf(stderr, "forkline: DejaVu Sans was not found; text is not drawn\n");
            return;
        }
        // Rounded up and added, as the platform measures the dialog font.
        metrics_.ascent = PixelsRoundedUp(face_.handle->size->metrics.ascender);
        // FreeType gives the descender as a negative number below the baseline, so it is negated
        // before rounding up to a positive distance.
        metrics_.descent = PixelsRoundedUp(-face_.handle->size->metrics.descender);
        metrics_.lineHeight = metrics_.ascent + metrics_.descent;
        // Needs the size set above, since it renders the letter H and takes the height of its
        // bitmap above the baseline.
        metrics_.capHeight = GlyphFor(U'H').top;
    }

    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    bool Loaded() const override { return face_.handle != nullptr; }

    const FaceMetrics& Metrics() const override { return metrics_; }

    // Entries are never removed, so a reference stays valid after the lock is released.
    const Glyph& GlyphFor(char32_t character) override {
        // Held through rendering too, because each FT_Load_Char overwrites the one glyph slot of
        // the face.
        std::lock_guard lock(mutex_);
        auto found = cache_.find(character);
        if (found == cache_.end()) {
            // A rehash of an unordered_map does not move its elements, so earlier references
            // survive this insertion. Empty glyphs are cached as well, and a failed character is
            // not tried again.
            found = cache_.emplace(character, Rasterise(character)).first;
        }
        return found->second;
    }

private:
    Glyph Rasterise(char32_t character) {
        Glyph glyph;
        if (face_.handle == nullptr ||
            // Default hinting: the advances are the ones layout measures.
            FT_Load_Char(face_.handle, character, FT_LOAD_RENDER) != 0) {
            return glyph;
        }
        const FT_GlyphSlot slot = face_.handle->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        glyph.width = static_cast<int>(bitmap.width);
        glyph.rows = static_cast<int>(bitmap.rows);
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.advance = Pixels26Dot6(slot->advance.x);
        glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.rows);
        for (int row = 0; row < glyph.rows; ++row) {
            // Rows in FreeType's bitmap are pitch bytes apart, which may exceed the width; the
            // copy packs them without gaps.
            const unsigned char* source =
                bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
            std::copy(source, source + glyph.width,
                      glyph.coverage.begin() + static_cast<ptrdiff_t>(row) * glyph.width);
        }
        return glyph;
    }

    std::mutex mutex_;
    LibraryHandle library_;
    // Must be declared after the library: members are destroyed in reverse order, and a face has
    // to be closed before the library that opened it.
    FaceHandle face_;
    FaceMetrics metrics_;
    std::unordered_map<char32_t, Glyph> cache_;
};

} // namespace

Face& FaceOf(Weight weight, int pointSize) {
    static auto* const lock = new std::mutex;
    static auto* const faces = new std::map<std::pair<Weight, int>, Face*>;
    // Held while a face is being built, so two threads asking for the same new face cannot both
    // open it.
    std::lock_guard guard(*lock);
    // Inserts a null entry for a new key. If construction throws, the entry stays null and the
    // next call tries again.
    Face*& face = (*faces)[{weight, pointSize}];
    if (face == nullptr) {
        face = new FreeTypeFace(weight, pointSize);
    }
    return *face;
}

} // namespace platform::user::font
