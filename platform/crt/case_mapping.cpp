/*
 * Maps one UTF-16 unit to its other case by range tests and fixed offsets, without a table or a
 * locale. Each direction tries its ranges in turn and returns at the first hit; a unit that hits
 * none, surrogate halves included, comes back unchanged. The global functions at the end wrap
 * these mappings and pass exceptions to FailedCall.
 */
#include "crt/case_mapping.h"
#include "kernel/entry_guard.h"

#include <wcrt.h>

namespace platform::crt {
namespace {

constexpr bool InRange(char16_t character, char16_t first, char16_t last) {
    return character >= first && character <= last;
}

// Latin Extended-A pairs its letters as (upper, lower); in most runs the upper one is even.
constexpr bool IsExtendedAPairEvenUpper(char16_t character) {
    // U+0130 and U+0131 are left out: they are neighbours but not each other's case, and the
    // parity rule would pair them.
    return InRange(character, 0x0100, 0x012F) || InRange(character, 0x0132, 0x0137) ||
           InRange(character, 0x014A, 0x0177);
}

constexpr bool IsExtendedAPairOddUpper(char16_t character) {
    // Here the capital is odd: U+0139 pairs with U+013A.
    return InRange(character, 0x0139, 0x0148) || InRange(character, 0x0179, 0x017E);
}

} // namespace

char16_t ToUpper(char16_t character) {
    if (InRange(character, u'a', u'z')) {
        return static_cast<char16_t>(character - 0x20);
    }
    // U+00F7 is the division sign; the offset would turn it into U+00D7, the multiplication sign.
    if (InRange(character, 0x00E0, 0x00FE) && character != 0x00F7) {
        return static_cast<char16_t>(character - 0x20);
    }
    if (character == 0x00FF) {
        return 0x0178;
    }
    if (IsExtendedAPairEvenUpper(character) && (character & 1) != 0) {
        return static_cast<char16_t>(character - 1);
    }
    if (IsExtendedAPairOddUpper(character) && (character & 1) == 0) {
        return static_cast<char16_t>(character - 1);
    }
    // Has to come before the Greek range, which would give the unassigned U+03A2. Both small
    // sigmas share this capital, so lowering it again gives U+03C3, not U+03C2.
    if (character == 0x03C2) { // final sigma
        return 0x03A3;
    }
    if (InRange(character, 0x03B1, 0x03C9)) {
        return static_cast<char16_t>(character - 0x20);
    }
    if (InRange(character, 0x0430, 0x044F)) {
        return static_cast<char16_t>(character - 0x20);
    }
    // This block lies 0x50 from its capitals, not 0x20: U+0451 becomes U+0401.
    if (InRange(character, 0x0450, 0x045F)) {
        return static_cast<char16_t>(character - 0x50);
    }
    return character;
}

char16_t ToLower(char16_t character) {
    if (InRange(character, u'A', u'Z')) {
        return static_cast<char16_t>(character + 0x20);
    }
    if (InRange(character, 0x00C0, 0x00DE) && character != 0x00D7) {
        return static_cast<char16_t>(character + 0x20);
    }
    if (character == 0x0178) {
        return 0x00FF;
    }
    if (IsExtendedAPairEvenUpper(character) && (character & 1) == 0) {
        return static_cast<char16_t>(character + 1);
    }
    if (IsExtendedAPairOddUpper(character) && (character & 1) != 0) {
        return static_cast<char16_t>(character + 1);
    }
    // U+03A2 is unassigned; without the exception it would become the final sigma.
    if (InRange(character, 0x0391, 0x03A9) && character != 0x03A2) {
        return static_cast<char16_t>(character + 0x20);
    }
    if (InRange(character, 0x0410, 0x042F)) {
        return static_cast<char16_t>(character + 0x20);
    }
    if (InRange(character, 0x0400, 0x040F)) {
        return static_cast<char16_t>(character + 0x50);
    }
    return character;
}

} // namespace platform::crt

WCHAR towupper(WCHAR character) try { return platform::crt::ToUpper(character); } catch (...) {
    return platform::kernel::FailedCall(character);
}

WCHAR towlower(WCHAR character) try { return platform::crt::ToLower(character); } catch (...) {
    return platform::kernel::FailedCall(character);
}
