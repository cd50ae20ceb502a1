/*
 * Turns icon resources into 32-bit pixel images and hands them out as handles. LoadIconW finds a
 * group, PickIconFromGroup chooses one of its images, DecodeIconImage unpacks that image's colours
 * and mask, and a shared, locked table stores the result; GetIconPixels later leads from the
 * handle back to the pixels. MessageBoxIcon feeds the same table with drawn images instead of
 * decoded ones. Nothing is removed from the table, so a handle stays valid until the process ends.
 */
#include "user/icons.h"

#include <map>
#include <mutex>

#include <winbase.h>
#include <winuser.h>

#include "kernel/entry_guard.h"
#include "user/resource_table.h"
#include "user/screen_model.h"

namespace platform::user {
namespace {

// Handles are counted numbers and not pointers. Starting above 0 keeps null free to mean that
// there is no icon.
constexpr uintptr_t FirstIconHandle = 0x10;
constexpr uint32_t Transparent = 0x00000000;

// Puts the lowest byte first: 0x34, 0x12 gives 0x1234. It checks no bounds, so callers must have
// compared offset and count with the size, and count may be at most 4.
uint32_t ReadLittle(std::span<const uint8_t> bytes, size_t offset, size_t count) {
    uint32_t value = 0;
    for (size_t index = 0; index < count; ++index) {
        value |= static_cast<uint32_t>(bytes[offset + index]) << (8 * index);
    }
    return value;
}

struct DibHeader {
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0; // the colour image and the mask together
    uint32_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
};

std::optional<DibHeader> ReadDibHeader(std::span<const uint8_t> bytes) {
    // The fields read below lie within the first 40 bytes, the size of a BITMAPINFOHEADER.
    if (bytes.size() < 40) {
        return std::nullopt;
    }
    DibHeader header;
    header.headerSize = ReadLittle(bytes, 0, 4);
    header.width = static_cast<int32_t>(ReadLittle(bytes, 4, 4));
    header.height = static_cast<int32_t>(ReadLittle(bytes, 8, 4));
    header.bitCount = ReadLittle(bytes, 14, 2);
    header.compression = ReadLittle(bytes, 16, 4);
    header.colorsUsed = ReadLittle(bytes, 32, 4);
    // Besides refusing compressed images, these limits keep the later size sums small and far from
    // overflow. A negative height, which marks a bitmap stored top first, is refused too, as the
    // decoder expects the bottom row first.
    bool sane = header.headerSize >= 40 && header.headerSize <= bytes.size() && header.width > 0 &&
                header.width <= 256 && header.height > 0 && header.height <= 512 &&
                header.compression == 0 &&
                (header.bitCount == 1 || header.bitCount == 4 || header.bitCount == 8 ||
                 header.bitCount == 24 || header.bitCount == 32);
    return sane ? std::optional(header) : std::nullopt;
}

// Rows are padded to whole groups of four bytes: a 1-bit row of 32 pixels takes 4 bytes, one of 33
// takes 8.
size_t RowBytes(int width, uint32_t bitCount) {
    return ((static_cast<size_t>(width) * bitCount + 31) / 32) * 4;
}

// Gives one pixel as alpha, red, green, blue from the highest byte down. Depths without an alpha
// byte come out opaque.
uint32_t ColourAt(std::span<const uint8_t> row, int x, uint32_t bitCount,
                  std::span<const uint8_t> palette) {
    if (bitCount >= 24) {
        size_t at = static_cast<size_t>(x) * (bitCount / 8);
        uint32_t blue = row[at];
        uint32_t green = row[at + 1];
        uint32_t red = row[at + 2];
        uint32_t alpha = bitCount == 32 ? row[at + 3] : 0xFF;
        return (alpha << 24) | (red << 16) | (green << 8) | blue;
    }
    size_t bit = static_cast<size_t>(x) * bitCount;
    // The leftmost pixel sits in the highest bits of its byte. At 4 bits, x = 2 starts at bit 8
    // and shifts byte 1 by 4 for its upper half; x = 3 starts at bit 12 and shifts by 0 for the
    // lower half.
    uint32_t index = (row[bit / 8] >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1);
    // An index beyond the palette gives opaque black instead of a read past its end.
    if (static_cast<size_t>(index) * 4 + 3 >= palette.size()) {
        return 0xFF000000;
    }
    return 0xFF000000 | (static_cast<uint32_t>(palette[index * 4 + 2]) << 16) |
           (static_cast<uint32_t>(palette[index * 4 + 1]) << 8) | palette[index * 4];
}

// Holds each image by handle, and the handles of loaded icons by the address of their group's
// resource entry. Every public method takes the lock itself, so none may be called while it is
// held.
class IconTable {
public:
    HICON Insert(IconImage image) {
        std::lock_guard guard(lock_);
        HICON handle = reinterpret_cast<HICON>(next_++);
        icons_[handle] = std::move(image);
        return handle;
    }

    HICON Cached(const void* key) {
        std::lock_guard guard(lock_);
        auto found = byResource_.find(key);
        return found == byResource_.end() ? nullptr : found->second;
    }

    HICON InsertCached(const void* key, IconImage image) {
        // Insert takes and releases the lock on its own; the mutex is not recursive, so this call
        // has to come before the guard below.
        HICON handle = Insert(std::move(image));
        std::lock_guard guard(lock_);
        // If another thread stored the same key since the caller looked, emplace keeps the earlier
        // entry and both callers get the same handle.
        auto [entry, added] = byResource_.emplace(key, handle);
        return entry->second;
    }

    bool Get(HICON icon, IconImage& image) {
        std::lock_guard guard(lock_);
        auto found = icons_.find(icon);
        if (found == icons_.end()) {
            return false;
        }
        // Copies the image out, so the caller can use it without holding the lock.
        image = found->second;
        return true;
    }

    bool Known(HICON icon) {
        std::lock_guard guard(lock_);
        return icons_.count(icon) != 0;
    }

private:
    std::mutex lock_;
    uintptr_t next_ = FirstIconHandle;
    std::map<HICON, IconImage> icons_;
    std::map<const void*, HICON> byResource_;
};

IconTable& Icons() {
    static auto* table = new IconTable;
    return *table;
}

// The platform's warning, error, question and information marks, drawn once.
IconImage DrawMessageIcon(UINT kind) {
    constexpr int Size = 32;
    IconImage image{Size, Size, std::vector<uint32_t>(Size * Size, Transparent)};
    uint32_t fill = kind == MB_ICONEXCLAMATION ? 0xFFFFCC00
                    : kind == MB_ICONHAND      ? 0xFFD03030
                                               : 0xFF3060C0;
    uint32_t mark = kind == MB_ICONEXCLAMATION ? 0xFF000000 : 0xFFFFFFFF;
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            bool inside = false;
            if (kind == MB_ICONEXCLAMATION) {
                // A triangle with its tip at the top: half the width grows from 0 to 15 down the
                // rows, so row 31 covers columns 1 to 30.
                int half = (y * 15) / (Size - 1);
                inside = y >= 2 && x >= 16 - half && x <= 15 + half;
            } else {
                // Doubled coordinates put the centre between pixels 15 and 16 without fractions.
                // The limit of 30 squared is a radius of 15 pixels: in the middle rows x = 1 gives
                // 29 and is inside, x = 0 gives 31 and is not.
                int dx = 2 * x - (Size - 1);
                int dy = 2 * y - (Size - 1);
                inside = dx * dx + dy * dy <= (Size - 2) * (Size - 2);
            }
            // The mark is a bar four columns wide with a dot below it.
            bool stroke = x >= 14 && x <= 17 && ((y >= 9 && y <= 21) || (y >= 24 && y <= 27));
            if (inside) {
                image.pixels[y * Size + x] = stroke ? mark : fill;
            }
        }
    }
    return image;
}

} // namespace

// Expects a header, the palette, the colour rows and then the 1-bit mask rows. Gives nothing if
// the header is refused or the data is shorter than its sizes require.
std::optional<IconImage> DecodeIconImage(std::span<const uint8_t> resource) {
    std::optional<DibHeader> header = ReadDibHeader(resource);
    if (!header) {
        return std::nullopt;
    }
    int width = header->width;
    int height = header->height / 2;
    // A stored height of 1 passes the header check but halves to 0.
    if (height <= 0) {
        return std::nullopt;
    }
    // Up to 8 bits, a count of 0 means a full palette, such as 16 entries at 4 bits. Deeper images
    // need no palette, but one that is declared still takes up room before the pixels.
    size_t paletteEntries =
        header->bitCount <= 8
            ? (header->colorsUsed != 0 ? header->colorsUsed : (1u << header->bitCount))
            : header->colorsUsed;
    if (paletteEntries > 256) {
        return std::nullopt;
    }
    size_t paletteStart = header->headerSize;
    size_t colourStart = paletteStart + paletteEntries * 4;
    size_t colourRow = RowBytes(width, header->bitCount);
    size_t maskRow = RowBytes(width, 1);
    size_t maskStart = colourStart + colourRow * height;
    // A 32 by 32 image at 4 bits has 40 header bytes, 64 of palette, 32 rows of 16 and 32 mask
    // rows of 4, so it needs 744 bytes. After this check the row reads below stay inside the
    // resource.
    if (maskStart + maskRow * height > resource.size()) {
        return std::nullopt;
    }
    std::span<const uint8_t> palette = resource.subspan(paletteStart, paletteEntries * 4);
    IconImage image{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y) {
        // Rows are stored bottom first.
        size_t stored = static_cast<size_t>(height - 1 - y);
        auto colour = resource.subspan(colourStart + stored * colourRow, colourRow);
        auto mask = resource.subspan(maskStart + stored * maskRow, maskRow);
        for (int x = 0; x < width; ++x) {
            uint32_t pixel = ColourAt(colour, x, header->bitCount, palette);
            // A set mask bit means transparent. The leftmost pixel is the highest bit, so x = 10
            // is bit 5 of byte 1.
            bool masked = ((mask[x / 8] >> (7 - x % 8)) & 1) != 0;
            // Looks at the pixel before masking, so alpha under masked pixels counts as well.
            anyAlpha = anyAlpha || (header->bitCount == 32 && (pixel >> 24) != 0);
            image.pixels[y * width + x] = masked ? Transparent : pixel;
        }
    }
    if (header->bitCount == 32 && !anyAlpha) {
        // A 32-bit image without alpha is opaque where the mask is clear.
        for (uint32_t& pixel : image.pixels) {
            if (pixel != Transparent) {
                pixel |= 0xFF000000;
            }
        }
    }
    return image;
}

// Chooses the image with the largest area and, among equals, the deepest; a full tie keeps the
// earlier entry. Returns the resource id of that image, not its position in the group.
std::optional<WORD> PickIconFromGroup(std::span<const uint8_t> group) {
    // The six-byte group header holds a zero word, the type, which is 1 for icons, and the number
    // of 14-byte entries.
    if (group.size() < 6 || ReadLittle(group, 0, 2) != 0 || ReadLittle(group, 2, 2) != 1) {
        return std::nullopt;
    }
    size_t count = ReadLittle(group, 4, 2);
    if (6 + count * 14 > group.size() || count == 0) {
        return std::nullopt;
    }
    std::optional<WORD> best;
    uint32_t bestArea = 0;
    uint32_t bestDepth = 0;
    for (size_t index = 0; index < count; ++index) {
        size_t at = 6 + index * 14;
        // Sizes are stored in one byte, where 0 stands for 256.
        uint32_t width = group[at] == 0 ? 256 : group[at];
        uint32_t height = group[at + 1] == 0 ? 256 : group[at + 1];
        uint32_t depth = ReadLittle(group, at + 6, 2);
        auto id = static_cast<WORD>(ReadLittle(group, at + 12, 2));
        uint32_t area = width * height;
        // Area goes first, so 32 by 32 at 4 bits beats 16 by 16 at 32 bits. The test for no choice
        // yet lets the first entry in.
        if (!best || area > bestArea || (area == bestArea && depth > bestDepth)) {
            best = id;
            bestArea = area;
            bestDepth = depth;
        }
    }
    return best;
}

HICON MessageBoxIcon(UINT type) {
    UINT kind = type & MB_ICONMASK;
    if (kind == 0) {
        return nullptr;
    }
    static std::mutex lock;
    static std::map<UINT, HICON>* icons = new std::map<UINT, HICON>;
    // Held while the icon is drawn and stored, so each kind gets only one handle however many
    // threads ask.
    std::lock_guard guard(lock);
    auto found = icons->find(kind);
    if (found != icons->end()) {
        return found->second;
    }
    HICON icon = Icons().Insert(DrawMessageIcon(kind));
    (*icons)[kind] = icon;
    return icon;
}

// Leaves the three outputs untouched when the handle is unknown.
bool GetIconPixels(HICON icon, int& width, int& height, std::vector<uint32_t>& pixels) {
    IconImage image;
    if (!Icons().Get(icon, image)) {
        return false;
    }
    width = image.width;
    height = image.height;
    pixels = std::move(image.pixels);
    return true;
}

} // namespace platform::user

using namespace platform::user;

WINBASEAPI HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name) try {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD error = 0;
    const ResourceEntry* group = FindResourceEntry(instance, ResourceIdFromParameter(RT_GROUP_ICON),
                                                   ResourceIdFromParameter(name), error);
    if (group == nullptr) {
        SetLastError(error);
        return nullptr;
    }
    // Icons of a module are shared: loading the same one again gives the same handle.
    if (HICON cached = Icons().Cached(group)) {
        // Returned before any decoding. The key is the entry's address, so sharing relies on the
        // lookup giving the same address for the same resource.
        return cached;
    }
    std::optional<WORD> imageId = PickIconFromGroup(group->data);
    const ResourceEntry* image = nullptr;
    if (imageId) {
        ResourceId id;
        id.isOrdinal = true;
        id.ordinal = *imageId;
        // Icon images are looked up by number in the same module the group came from.
        image = FindResourceEntry(instance, ResourceIdFromParameter(RT_ICON), id, error);
    }
    std::optional<IconImage> decoded;
    if (image != nullptr) {
        decoded = DecodeIconImage(image->data);
    }
    // An unusable group, an absent image and a bitmap that cannot be decoded all end here with the
    // same error code; the one from the second lookup is not passed on.
    if (!decoded) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return Icons().InsertCached(group, std::move(*decoded));
} catch (...) {
    return platform::kernel::FailedCall<HICON>(nullptr);
}

WINBASEAPI BOOL WINAPI DestroyIcon(HICON icon) try {
    // Every icon here is shared (loaded from resources or the platform's own), so there is
    // nothing to free; a handle that names no icon is an error.
    if (!Icons().Known(icon)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The handle goes on working after this call, for this caller and for others that share it.
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}
