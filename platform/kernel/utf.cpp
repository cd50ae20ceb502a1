/*
 * Converts text between UTF-16 and UTF-8 one code point at a time: each direction decodes a code
 * point from its input and appends it in the other encoding. Input that does not decode becomes
 * U+FFFD instead of an error, so callers get well-formed text and no sign that anything was
 * replaced. The append helpers check nothing and rely on the decoding side to pass them no
 * surrogates and nothing above 0x10FFFF. WideView only measures, so its result is valid no longer
 * than the text it points to.
 */
#include "kernel/utf.h"

namespace platform {
namespace {

constexpr char32_t Replacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        // U+20AC gives E2 82 AC: the top four bits go in the lead byte, then six bits in each byte
        // after it.
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

void AppendUtf16(std::u16string& out, char32_t code) {
    if (code < 0x10000) {
        out.push_back(static_cast<char16_t>(code));
    } else {
        // Leaves 20 bits, ten for each half: U+1F600 becomes 0xF600 and then D83D DE00.
        code -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (code >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (code & 0x3FF)));
    }
}

bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Decodes one UTF-8 sequence at `position`, advancing it; malformed input yields U+FFFD
// and consumes one byte.
char32_t DecodeUtf8(std::string_view text, size_t& position) {
    auto lead = static_cast<unsigned char>(text[position]);
    size_t length = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xE  ? 3
                    : (lead >> 3) == 0x1E ? 4
                                          : 0;
    // Length 0 means a stray continuation byte or an impossible lead. The size test keeps the loop
    // below from reading past a sequence cut off at the end.
    if (length == 0 || position + length > text.size()) {
        ++position;
        return Replacement;
    }
    // Strips the length marker from the lead byte: the mask is 0x1F, 0x0F or 0x07 for two, three
    // or four bytes.
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        auto next = static_cast<unsigned char>(text[position + i]);
        if ((next & 0xC0) != 0x80) {
            ++position;
            return Replacement;
        }
        code = (code << 6) | (next & 0x3F);
    }
    // Indexed by length; a smaller value was written with more bytes than it needs, as C0 80 is
    // for zero.
    static constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // A complete sequence is consumed whole even when its value is refused, so ED A0 80 (0xD800)
    // gives one U+FFFD, not three.
    position += length;
    if (code < Smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return Replacement;
    }
    return code;
}

} // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendUtf8(out, Replacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Enough for the whole result, since no sequence yields more UTF-16 units than it has bytes.
    out.reserve(text.size());
    size_t position = 0;
    while (position < text.size()) {
        AppendUtf16(out, DecodeUtf8(text, position));
    }
    return out;
}

std::u16string_view WideView(const WCHAR* text) {
    if (text == nullptr) {
        return {};
    }
    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return {text, length};
}

} // namespace platform
