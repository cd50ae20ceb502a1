// swprintf and vswprintf for the platform's UTF-16 strings, always bounded by the buffer.
#include <wcrt.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "crt/bounded_text.h"
#include "kernel/entry_guard.h"
#include "kernel/utf.h"

namespace platform::crt {
namespace {

struct Conversion {
    bool leftAlign = false;
    bool zeroPad = false;
    bool plusSign = false;
    bool spaceSign = false;
    size_t width = 0;
    int precision = -1; // -1: none given
    char16_t kind = 0;
};

bool IsDigit(char16_t character) {
    return character >= u'0' && character <= u'9';
}

// Saturates instead of wrapping: a width of a billion digits only means "more than fits".
size_t ReadNumber(const WCHAR*& cursor) {
    size_t number = 0;
    constexpr size_t Saturated = INT_MAX;
    while (IsDigit(*cursor)) {
        number = number * 10 + static_cast<size_t>(*cursor - u'0');
        if (number > Saturated) {
            number = Saturated;
        }
        ++cursor;
    }
    return number;
}

// Reads what follows a '%'. Returns false when the text is not a conversion this runtime
// knows; `cursor` then still points just behind the '%'.
bool ReadConversion(const WCHAR*& cursor, Conversion& conversion) {
    const WCHAR* at = cursor;
    for (;; ++at) {
        if (*at == u'-') {
            conversion.leftAlign = true;
        } else if (*at == u'0') {
            conversion.zeroPad = true;
        } else if (*at == u'+') {
            conversion.plusSign = true;
        } else if (*at == u' ') {
            conversion.spaceSign = true;
        } else {
            break;
        }
    }
    conversion.width = ReadNumber(at);
    if (*at == u'.') {
        ++at;
        conversion.precision = static_cast<int>(ReadNumber(at));
    }
    // The platform's long and short arguments arrive as int: nothing to do for l and h.
    if (*at == u'l' || *at == u'h') {
        ++at;
    }
    switch (*at) {
    case u'd':
    case u'i':
    case u'u':
    case u'x':
    case u'X':
    case u's':
    case u'S':
    case u'c':
    case u'%':
        conversion.kind = *at;
        cursor = at + 1;
        return true;
    default:
        return false;
    }
}

void PutPadded(BoundedText& out, const Conversion& conversion, std::u16string_view text) {
    const size_t padding = conversion.width > text.size() ? conversion.width - text.size() : 0;
    if (!conversion.leftAlign) {
        out.Repeat(u' ', padding);
    }
    out.Put(text);
    if (conversion.leftAlign) {
        out.Repeat(u' ', padding);
    }
}

std::u16string Digits(uint64_t magnitude, unsigned base, bool upperCase) {
    const char* digitSet = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(digitSet[magnitude % base]));
        magnitude /= base;
    } while (magnitude != 0);
    return digits;
}

void PutInteger(BoundedText& out, const Conversion& conversion, uint64_t magnitude, bool negative) {
    const unsigned base = (conversion.kind == u'x' || conversion.kind == u'X') ? 16 : 10;
    std::u16string digits;
    if (!(conversion.precision == 0 && magnitude == 0)) {
        digits = Digits(magnitude, base, conversion.kind == u'X');
    }
    const size_t precisionZeros =
        conversion.precision > 0 && digits.size() < static_cast<size_t>(conversion.precision)
            ? static_cast<size_t>(conversion.precision) - digits.size()
            : 0;
    std::u16string_view sign;
    if (negative) {
        sign = u"-";
    } else if (conversion.plusSign && base == 10 && conversion.kind != u'u') {
        sign = u"+";
    } else if (conversion.spaceSign && base == 10 && conversion.kind != u'u') {
        sign = u" ";
    }
    // Padding goes straight to the output, which stops at its end: a width or precision near
    // INT_MAX never becomes a field of that size in memory.
    const size_t length = sign.size() + precisionZeros + digits.size();
    const size_t padding = conversion.width > length ? conversion.width - length : 0;
    const bool zeros = conversion.zeroPad && !conversion.leftAlign && conversion.precision < 0;
    if (!conversion.leftAlign && !zeros) {
        out.Repeat(u' ', padding);
    }
    out.Put(sign);
    if (zeros) {
        out.Repeat(u'0', padding);
    }
    out.Repeat(u'0', precisionZeros);
    out.Put(digits);
    if (conversion.leftAlign) {
        out.Repeat(u' ', padding);
    }
}

std::u16string_view Shortened(std::u16string_view text, int precision) {
    if (precision >= 0 && text.size() > static_cast<size_t>(precision)) {
        return text.substr(0, static_cast<size_t>(precision));
    }
    return text;
}

// The precision bounds how much of the wide string is read, so an unterminated array with
// a precision is safe to pass, as in C.
std::u16string_view WideArgument(const WCHAR* text, int precision) {
    if (text == nullptr) {
        return Shortened(u"(null)", precision);
    }
    size_t length = 0;
    while ((precision < 0 || length < static_cast<size_t>(precision)) && text[length] != 0) {
        ++length;
    }
    return std::u16string_view(text, length);
}

// An 8-bit string is the host's UTF-8; the precision bounds the bytes read.
std::u16string NarrowArgument(const char* text, int precision) {
    if (text == nullptr) {
        return std::u16string(Shortened(u"(null)", precision));
    }
    const size_t length =
        precision < 0 ? strlen(text) : strnlen(text, static_cast<size_t>(precision));
    return Utf8ToUtf16(std::string_view(text, length));
}

void PutConversion(BoundedText& out, const Conversion& conversion, va_list& arguments) {
    switch (conversion.kind) {
    case u'd':
    case u'i': {
        const int value = va_arg(arguments, int);
        const int64_t wide = value;
        PutInteger(out, conversion, static_cast<uint64_t>(wide < 0 ? -wide : wide), wide < 0);
        break;
    }
    case u'u':
    case u'x':
    case u'X':
        PutInteger(out, conversion, va_arg(arguments, unsigned int), false);
        break;
    case u's':
        PutPadded(out, conversion,
                  WideArgument(va_arg(arguments, const WCHAR*), conversion.precision));
        break;
    case u'S':
        PutPadded(out, conversion,
                  NarrowArgument(va_arg(arguments, const char*), conversion.precision));
        break;
    case u'c': {
        const char16_t character = static_cast<char16_t>(va_arg(arguments, int));
        PutPadded(out, conversion, std::u16string_view(&character, 1));
        break;
    }
    case u'%':
        out.Put(u'%');
        break;
    }
}

} // namespace
} // namespace platform::crt

int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list arguments) try {
    platform::crt::BoundedText out(buffer, count);
    if (format == nullptr) {
        out.Finish();
        return -1;
    }
    va_list remaining;
    va_copy(remaining, arguments);
    for (const WCHAR* cursor = format; *cursor != 0;) {
        if (*cursor != u'%') {
            out.Put(*cursor++);
            continue;
        }
        ++cursor;
        platform::crt::Conversion conversion;
        if (platform::crt::ReadConversion(cursor, conversion)) {
            platform::crt::PutConversion(out, conversion, remaining);
        } else {
            // Unknown conversions are copied as they stand and take no argument.
            out.Put(u'%');
        }
    }
    va_end(remaining);
    return out.Finish();
} catch (...) {
    return platform::kernel::FailedCall(-1);
}

int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) try {
    va_list arguments;
    va_start(arguments, format);
    const int length = vswprintf(buffer, count, format, arguments);
    va_end(arguments);
    return length;
} catch (...) {
    return platform::kernel::FailedCall(-1);
}
