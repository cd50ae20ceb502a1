// Numbers in host text: read whole, checked against their range, never wrapped.
#include "kernel/number_text.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

using platform::NumberCheck;
using platform::ParseNumber;

// Checks each text against the range -32768 to 32767. The form of the whole text is judged before
// its size, so 99999999999999999999999x is not a number rather than out of range. A minus sign may
// precede hexadecimal digits, as in -0x8000 for -32768, while a plus sign or a space is refused.
TEST(ParseNumber, ReadsTheWholeTextAndRefusesWhatDoesNotFit) {
    struct Case {
        const char* text;
        NumberCheck check;
        // Counts for Valid cases; for the others the output must keep its starting value.
        int64_t value;
    };
    // A coordinate's range, -32768 to 32767.
    const Case cases[] = {
        {"0", NumberCheck::Valid, 0},
        {"-0", NumberCheck::Valid, 0},
        {"32767", NumberCheck::Valid, 32767},
        {"-32768", NumberCheck::Valid, -32768},
        {"0x7FFF", NumberCheck::Valid, 32767},
        {"-0x8000", NumberCheck::Valid, -32768},
        {"32768", NumberCheck::OutOfRange, 0},
        {"-32769", NumberCheck::OutOfRange, 0},
        // These wrapped to -1, 0 and INT64_MIN before.
        {"18446744073709551615", NumberCheck::OutOfRange, 0},
        {"18446744073709551616", NumberCheck::OutOfRange, 0},
        {"9223372036854775808", NumberCheck::OutOfRange, 0},
        {"0xFFFFFFFFFFFFFFFF", NumberCheck::OutOfRange, 0},
        {"99999999999999999999999999999999", NumberCheck::OutOfRange, 0},
        {"", NumberCheck::NotANumber, 0},
        {"-", NumberCheck::NotANumber, 0},
        {"0x", NumberCheck::NotANumber, 0},
        {"+5", NumberCheck::NotANumber, 0},
        {" 5", NumberCheck::NotANumber, 0},
        {"5 ", NumberCheck::NotANumber, 0},
        {"--5", NumberCheck::NotANumber, 0},
        {"5x", NumberCheck::NotANumber, 0},
        {"1.5", NumberCheck::NotANumber, 0},
        {"0x1G", NumberCheck::NotANumber, 0},
        {"99999999999999999999999x", NumberCheck::NotANumber, 0},
    };
    for (const Case& c : cases) {
        // No case in the table parses to 12345, so any write made during a refusal shows up.
        int32_t value = 12345;
        EXPECT_EQ(ParseNumber(c.text, int32_t{-32768}, int32_t{32767}, value), c.check) << c.text;
        EXPECT_EQ(value, c.check == NumberCheck::Valid ? c.value : 12345) << c.text;
    }
}

TEST(ParseNumber, CoversTheWholeRangeOfEveryType) {
    uint64_t unsignedValue = 0;
    EXPECT_EQ(ParseNumber("18446744073709551615", uint64_t{0}, UINT64_MAX, unsignedValue),
              NumberCheck::Valid);
    EXPECT_EQ(unsignedValue, UINT64_MAX);
    // A well-formed number below the range, so it is out of range even for an unsigned type and
    // not malformed.
    EXPECT_EQ(ParseNumber("-1", uint64_t{0}, UINT64_MAX, unsignedValue), NumberCheck::OutOfRange);

    int64_t signedValue = 0;
    // The digits stand for 9223372036854775808, one more than INT64_MAX, so they cannot be
    // collected as a positive int64_t and negated afterwards.
    EXPECT_EQ(ParseNumber("-9223372036854775808", INT64_MIN, INT64_MAX, signedValue),
              NumberCheck::Valid);
    EXPECT_EQ(signedValue, INT64_MIN);
    EXPECT_EQ(ParseNumber("9223372036854775807", INT64_MIN, INT64_MAX, signedValue),
              NumberCheck::Valid);
    EXPECT_EQ(signedValue, INT64_MAX);
    EXPECT_EQ(ParseNumber("-9223372036854775809", INT64_MIN, INT64_MAX, signedValue),
              NumberCheck::OutOfRange);

    uint32_t word = 0;
    // This is 2^32, one past UINT32_MAX, and would become 0 if it were cut to 32 bits.
    EXPECT_EQ(ParseNumber("4294967296", uint32_t{0}, UINT32_MAX, word), NumberCheck::OutOfRange);
    // A range narrower than the type is the range that counts.
    int scale = 0;
    EXPECT_EQ(ParseNumber("9", 1, 8, scale), NumberCheck::OutOfRange);
    EXPECT_EQ(ParseNumber("0", 1, 8, scale), NumberCheck::OutOfRange);
}

// The message quotes the text as it was given. An out-of-range message also prints the two bounds
// passed in, while the one for malformed text leaves them out.
TEST(NumberProblem, SaysWhatWasRefusedAndTheRange) {
    EXPECT_EQ(platform::NumberProblem(NumberCheck::OutOfRange, "18446744073709551615",
                                      int32_t{-32768}, int32_t{32767}),
              "\"18446744073709551615\" is out of range (-32768 to 32767)");
    EXPECT_EQ(platform::NumberProblem(NumberCheck::NotANumber, "x", 0, 1), "\"x\" is not a number");
}

} // namespace
