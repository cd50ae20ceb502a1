/*
 * Turns text into a sign and a 64-bit magnitude, and words the message for a refused text.
 * ReadMagnitude strips the minus sign, then the base prefix, and walks the digits twice: once to
 * validate, once to add up. The magnitude is written on success alone, while the sign is set in
 * every case.
 */
#include "kernel/number_text.h"

namespace platform {
namespace {

int DigitValue(char character, unsigned base) {
    if (character >= '0' && character <= '9') {
        return character - '0';
    }
    if (base == 16 && character >= 'a' && character <= 'f') {
        return character - 'a' + 10;
    }
    if (base == 16 && character >= 'A' && character <= 'F') {
        return character - 'A' + 10;
    }
    return -1;
}

} // namespace

NumberCheck ReadMagnitude(std::string_view text, bool& negative, uint64_t& magnitude) {
    negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    unsigned base = 10;
    // Needs a digit after the prefix: a bare "0x" stays decimal and fails at its "x".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return NumberCheck::NotANumber;
    }
    // Every character is looked at before any range is judged, so "99999999999999999999x"
    // is not a number rather than a large one.
    for (char character : text) {
        if (DigitValue(character, base) < 0) {
            return NumberCheck::NotANumber;
        }
    }
    uint64_t total = 0;
    for (char character : text) {
        const auto digit = static_cast<uint64_t>(DigitValue(character, base));
        // Tests before multiplying, since the product could wrap. With total 1844674407370955161
        // in base 10, a next digit 5 still fits, but 6 lowers the limit to 1844674407370955160 and
        // is refused.
        if (total > (UINT64_MAX - digit) / base) {
            return NumberCheck::OutOfRange;
        }
        total = total * base + digit;
    }
    magnitude = total;
    return NumberCheck::Valid;
}

std::string NumberProblem(NumberCheck check, std::string_view text, const std::string& lowest,
                          const std::string& highest) {
    const std::string quoted = "\"" + std::string(text) + "\"";
    if (check == NumberCheck::OutOfRange) {
        return quoted + " is out of range (" + lowest + " to " + highest + ")";
    }
    return quoted + " is not a number";
}

} // namespace platform
