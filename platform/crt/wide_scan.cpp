// swscanf for the platform's UTF-16 strings: %d %u %x %s %c, literal characters and
// whitespace.
#include <wcrt.h>

#include <climits>
#include <cstdint>

#include "kernel/entry_guard.h"

namespace platform::crt {
namespace {

constexpr int EndOfInput = -1;

bool IsSpace(char16_t character) {
    return character == u' ' || (character >= u'\t' && character <= u'\r');
}

int DigitValue(char16_t character) {
    if (character >= u'0' && character <= u'9') {
        return character - u'0';
    }
    if (character >= u'a' && character <= u'f') {
        return character - u'a' + 10;
    }
    if (character >= u'A' && character <= u'F') {
        return character - u'A' + 10;
    }
    // 99 is above both bases in use, so the test against the base rejects it. The terminator gets
    // it too, which stops the digit loop at the end of the text.
    return 99;
}

// One conversion from the format, without its '%'. A width of SIZE_MAX means none was given: %c
// then takes one character, words and numbers have no limit.
struct Field {
    bool suppressed = false;
    size_t width = SIZE_MAX; // characters the field may take
    char16_t kind = 0;
};

// What a numeric field read: its magnitude (saturated) and sign.
struct Number {
    uint64_t magnitude = 0;
    bool negative = false;
};

// Reads zero-terminated text forwards only, so what a failed field consumed stays consumed.
// Advance makes no check; callers look at AtEnd or Peek first to keep the cursor from passing the
// terminator.
class Scanner {
public:
    explicit Scanner(const WCHAR* text) : cursor_(text) {}

    bool AtEnd() const { return *cursor_ == 0; }
    char16_t Peek() const { return *cursor_; }
    void Advance() { ++cursor_; }

    void SkipSpace() {
        while (IsSpace(*cursor_)) {
            ++cursor_;
        }
    }

    // Sign, an optional 0x for base 16, then at least one digit; false when no digit came.
    bool ReadNumber(unsigned base, size_t width, Number& number) {
        size_t used = 0;
        // The sign counts towards the width: %1d on "-5" spends its one character on the minus,
        // finds no digit and fails.
        if (used < width && (Peek() == u'-' || Peek() == u'+')) {
            number.negative = Peek() == u'-';
            Advance();
            ++used;
        }
        // The prefix is taken only when a hex digit follows, so "0xg" reads as 0 and leaves "xg".
        // Each look ahead needs the character before it to have matched, which keeps the reads
        // within the terminator.
        if (base == 16 && used + 1 < width && Peek() == u'0' &&
            (cursor_[1] == u'x' || cursor_[1] == u'X') && DigitValue(cursor_[2]) < 16) {
            cursor_ += 2;
            used += 2;
        }
        bool anyDigit = false;
        // One past UINT32_MAX stands for every value too large. Clamping after each digit keeps
        // the product within 64 bits, while the loop still consumes the remaining digits so that
        // the next field starts behind the number.
        constexpr uint64_t Saturated = uint64_t{UINT32_MAX} + 1;
        while (used < width && DigitValue(Peek()) < static_cast<int>(base)) {
            number.magnitude = number.magnitude * base + static_cast<uint64_t>(DigitValue(Peek()));
            if (number.magnitude > Saturated) {
                number.magnitude = Saturated;
            }
            anyDigit = true;
            Advance();
            ++used;
        }
        return anyDigit;
    }

private:
    const WCHAR* cursor_;
};

// Out-of-range numbers saturate, as strtol does.
int SignedValue(const Number& number) {
    if (number.negative) {
        // 2^31 does not fit a positive int, so it is caught before the cast: "-2147483648" gives
        // INT_MIN here, "-2147483647" is negated.
        return number.magnitude >= uint64_t{1} << 31 ? INT_MIN
                                                     : -static_cast<int>(number.magnitude);
    }
    return number.magnitude > INT_MAX ? INT_MAX : static_cast<int>(number.magnitude);
}

// As strtoul: a minus sign negates in unsigned arithmetic; too large saturates.
unsigned int UnsignedValue(const Number& number) {
    // The range is tested before the sign: "-1" gives 4294967295 by wrapping, "-5000000000" gives
    // the same value by saturation.
    if (number.magnitude > UINT32_MAX) {
        return UINT32_MAX;
    }
    const auto magnitude = static_cast<unsigned int>(number.magnitude);
    return number.negative ? 0u - magnitude : magnitude;
}

// Parses *, a width, one l or h, and the kind, in that order. `format` enters just behind the '%'
// and leaves behind the kind.
void ReadField(const WCHAR*& format, Field& field) {
    if (*format == u'*') {
        field.suppressed = true;
        ++format;
    }
    if (*format >= u'0' && *format <= u'9') {
        size_t width = 0;
        while (*format >= u'0' && *format <= u'9') {
            constexpr size_t Saturated = INT_MAX;
            width = width * 10 + static_cast<size_t>(*format - u'0');
            width = width > Saturated ? Saturated : width;
            ++format;
        }
        // A width of 0 counts as none, so the scanning functions can rely on at least 1.
        field.width = width == 0 ? SIZE_MAX : width;
    }
    // The platform's long and short are int-sized here: the pointers are int pointers.
    if (*format == u'l' || *format == u'h') {
        ++format;
    }
    field.kind = *format;
    // A format that ends inside a field yields kind 0, which ScanField rejects; `format` stays on
    // the terminator rather than pass it.
    if (*format != 0) {
        ++format;
    }
}

// Stored and Skipped let the scan go on, and only Stored counts in the result. InputFailure is
// kept apart from the other stops because swscanf may turn it into EOF.
enum class Outcome { Stored, Skipped, MatchFailure, InputFailure, UnknownField };

Outcome ScanNumber(Scanner& input, const Field& field, va_list& arguments) {
    input.SkipSpace();
    if (input.AtEnd()) {
        return Outcome::InputFailure;
    }
    Number number;
    if (!input.ReadNumber(field.kind == u'x' ? 16 : 10, field.width, number)) {
        return Outcome::MatchFailure;
    }
    // Returning before va_arg leaves the pointer for the next field, as a suppressed one has none
    // in the argument list.
    if (field.suppressed) {
        return Outcome::Skipped;
    }
    if (field.kind == u'd') {
        *va_arg(arguments, int*) = SignedValue(number);
    } else {
        *va_arg(arguments, unsigned int*) = UnsignedValue(number);
    }
    return Outcome::Stored;
}

Outcome ScanWord(Scanner& input, const Field& field, va_list& arguments) {
    input.SkipSpace();
    if (input.AtEnd()) {
        return Outcome::InputFailure;
    }
    WCHAR* destination = field.suppressed ? nullptr : va_arg(arguments, WCHAR*);
    size_t length = 0;
    // Takes at least one character, since spaces are skipped and the end is ruled out above. The
    // buffer needs room for the word and a zero: %3s may write four units.
    for (; length < field.width && !input.AtEnd() && !IsSpace(input.Peek()); ++length) {
        if (destination != nullptr) {
            destination[length] = input.Peek();
        }
        input.Advance();
    }
    if (destination == nullptr) {
        return Outcome::Skipped;
    }
    destination[length] = 0;
    return Outcome::Stored;
}

// %c takes exactly `width` characters (one by default), whitespace included, unterminated.
Outcome ScanCharacters(Scanner& input, const Field& field, va_list& arguments) {
    if (input.AtEnd()) {
        return Outcome::InputFailure;
    }
    const size_t count = field.width == SIZE_MAX ? 1 : field.width;
    WCHAR* destination = field.suppressed ? nullptr : va_arg(arguments, WCHAR*);
    for (size_t index = 0; index < count; ++index) {
        // Text that ends early fails the field after the characters before the end were written:
        // %3c on "ab" stores two and is not counted.
        if (input.AtEnd()) {
            return Outcome::InputFailure;
        }
        if (destination != nullptr) {
            destination[index] = input.Peek();
        }
        input.Advance();
    }
    return destination == nullptr ? Outcome::Skipped : Outcome::Stored;
}

Outcome ScanLiteral(Scanner& input, char16_t literal) {
    if (input.AtEnd()) {
        return Outcome::InputFailure;
    }
    if (input.Peek() != literal) {
        return Outcome::MatchFailure;
    }
    input.Advance();
    return Outcome::Skipped;
}

Outcome ScanField(Scanner& input, const Field& field, va_list& arguments) {
    switch (field.kind) {
    case u'd':
    case u'u':
    case u'x':
        return ScanNumber(input, field, arguments);
    case u's':
        return ScanWord(input, field, arguments);
    case u'c':
        return ScanCharacters(input, field, arguments);
    case u'%':
        input.SkipSpace();
        return ScanLiteral(input, u'%');
    default:
        return Outcome::UnknownField;
    }
}

} // namespace
} // namespace platform::crt

int swscanf(const WCHAR* text, const WCHAR* format, ...) try {
    using namespace platform::crt;
    if (text == nullptr || format == nullptr) {
        return EndOfInput;
    }
    va_list arguments;
    va_start(arguments, format);
    Scanner input(text);
    int stored = 0;
    // Suppressed fields set this as well: "%*d %d" on "5" returns 0, while "%d" on an empty text
    // returns EOF.
    bool anyFieldDone = false;
    Outcome outcome = Outcome::Skipped;
    while (*format != 0) {
        if (IsSpace(*format)) {
            while (IsSpace(*format)) {
                ++format;
            }
            input.SkipSpace();
            continue;
        }
        if (*format == u'%') {
            ++format;
            Field field;
            ReadField(format, field);
            outcome = ScanField(input, field, arguments);
            if (outcome == Outcome::Stored) {
                ++stored;
            }
            if (outcome == Outcome::Stored || outcome == Outcome::Skipped) {
                anyFieldDone = anyFieldDone || field.kind != u'%';
                continue;
            }
            break;
        }
        // A mismatch stops the scan without undoing earlier fields: "%d,%d" on "5;7" stores 5,
        // meets ';' and returns 1.
        outcome = ScanLiteral(input, *format++);
        if (outcome != Outcome::Skipped) {
            break;
        }
    }
    va_end(arguments);
    // End of input before the first field was converted is reported as EOF, as in C.
    if (outcome == Outcome::InputFailure && !anyFieldDone) {
        return EndOfInput;
    }
    return stored;
} catch (...) {
    return platform::kernel::FailedCall(EOF);
}
