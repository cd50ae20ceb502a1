// Whole numbers written as text, as automation commands and host settings take them. A
// number is read whole and checked against the range its use allows, so it never wraps:
// "18446744073709551615" is out of range for a coordinate, not -1.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform {

enum class NumberCheck { Valid, NotANumber, OutOfRange };

// The sign and the magnitude of `text`: decimal digits, or hexadecimal ones after "0x",
// after an optional minus sign; nothing else, not even spaces. OutOfRange when the
// magnitude does not fit in 64 bits.
NumberCheck ReadMagnitude(std::string_view text, bool& negative, uint64_t& magnitude);

// `text` as an Integer from `lowest` to `highest`; `value` is set only when Valid.
template <typename Integer>
NumberCheck ParseNumber(std::string_view text, Integer lowest, Integer highest, Integer& value) {
    static_assert(std::is_integral_v<Integer> && sizeof(Integer) <= sizeof(uint64_t));
    bool negative = false;
    uint64_t magnitude = 0;
    if (const NumberCheck check = ReadMagnitude(text, negative, magnitude);
        check != NumberCheck::Valid) {
        return check;
    }
    Integer number = 0;
    if (negative && magnitude != 0) {
        if constexpr (std::is_signed_v<Integer>) {
            // The magnitude of the type's most negative value, without overflowing.
            const uint64_t mostNegative =
                static_cast<uint64_t>(-(std::numeric_limits<Integer>::min() + 1)) + 1;
            if (magnitude > mostNegative) {
                return NumberCheck::OutOfRange;
            }
            number = static_cast<Integer>(-static_cast<int64_t>(magnitude - 1) - 1);
        } else {
            return NumberCheck::OutOfRange;
        }
    } else {
        if (magnitude > static_cast<uint64_t>(std::numeric_limits<Integer>::max())) {
            return NumberCheck::OutOfRange;
        }
        number = static_cast<Integer>(magnitude);
    }
    if (number < lowest || number > highest) {
        return NumberCheck::OutOfRange;
    }
    value = number;
    return NumberCheck::Valid;
}

// Why `text` was refused, for an error line: "... is not a number" or "... is out of range
// (LOWEST to HIGHEST)".
std::string NumberProblem(NumberCheck check, std::string_view text, const std::string& lowest,
                          const std::string& highest);

template <typename Integer>
std::string NumberProblem(NumberCheck check, std::string_view text, Integer lowest,
                          Integer highest) {
    return NumberProblem(check, text, std::to_string(lowest), std::to_string(highest));
}

} // namespace platform
