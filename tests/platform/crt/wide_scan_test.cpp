/*
 * Checks swscanf on 16-bit text through its return value and the variables it fills. The result
 * counts the fields stored. It is -1 when the input ends before a first conversion is done, and 0
 * when a character fails to match before that.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

// CO and COM run out of input and give -1, while GPS and COMx meet a wrong character and give 0.
// COM- also gives 0, since a sign without digits is no number.
TEST(WideScan, TypedPortNames) {
    struct Case {
        const char16_t* text;
        int fields;
        int number;
    };
    // The dialog takes a typed port only when exactly one number follows "COM".
    const Case cases[] = {
        {u"COM5", 1, 5},   {u"COM12", 1, 12}, {u"COM-3", 1, -3}, {u"COM0", 1, 0},
        {u"COM 7", 1, 7},  {u"COM5:", 1, 5},  {u"COM", -1, -99}, {u"", -1, -99},
        {u"GPS", 0, -99},  {u"COMx", 0, -99}, {u"COM-", 0, -99}, {u"CO", -1, -99},
        {u"com5", 0, -99},
    };
    for (const Case& test : cases) {
        // Set afresh for each row, so that a failed scan can be seen to leave the variable alone.
        int number = -99;
        EXPECT_EQ(swscanf(test.text, u"COM%d", &number), test.fields)
            << std::string(test.text, test.text + wcslen(test.text));
        EXPECT_EQ(number, test.number);
    }
}

TEST(WideScan, NumbersSaturateInsteadOfWrapping) {
    int number = 0;
    EXPECT_EQ(swscanf(u"COM99999999999", u"COM%d", &number), 1);
    EXPECT_EQ(number, 2147483647);
    EXPECT_EQ(swscanf(u"-99999999999", u"%d", &number), 1);
    EXPECT_EQ(number, -2147483647 - 1);
    EXPECT_EQ(swscanf(u"-2147483648", u"%d", &number), 1);
    EXPECT_EQ(number, -2147483647 - 1);
}

TEST(WideScan, UnsignedAndHexadecimal) {
    unsigned int first = 0;
    unsigned int second = 0;
    EXPECT_EQ(swscanf(u"4294967295 ff", u"%u %x", &first, &second), 2);
    EXPECT_EQ(first, 4294967295u);
    EXPECT_EQ(second, 255u);
    EXPECT_EQ(swscanf(u"0x1A", u"%x", &second), 1);
    EXPECT_EQ(second, 26u);
    EXPECT_EQ(swscanf(u"0xg", u"%x", &second), 1); // the 0 alone is the number
    EXPECT_EQ(second, 0u);
    // A minus sign is accepted for %u and the value wraps round.
    EXPECT_EQ(swscanf(u"-1", u"%u", &first), 1);
    EXPECT_EQ(first, 4294967295u);
}

TEST(WideScan, StringsCharactersAndWidths) {
    WCHAR word[16] = {};
    WCHAR letters[4] = {u'#', u'#', u'#', u'#'};
    int number = 0;
    // %s skips leading blanks and stops at the next one.
    EXPECT_EQ(swscanf(u"  COM3: rest", u"%s", word), 1);
    EXPECT_EQ(std::u16string(word), u"COM3:");
    EXPECT_EQ(swscanf(u"abcdef", u"%3s", word), 1);
    EXPECT_EQ(std::u16string(word), u"abc");
    // %c neither skips blanks nor adds a terminator, so the blank counts as the first character
    // and the last two markers stay.
    EXPECT_EQ(swscanf(u" xy", u"%2c", letters), 1);
    EXPECT_EQ(std::u16string(letters, 4), u" x##");
    EXPECT_EQ(swscanf(u"12345", u"%2d", &number), 1);
    EXPECT_EQ(number, 12);
}

TEST(WideScan, WhitespaceInTheFormatSkipsAnyWhitespace) {
    int first = 0;
    int second = 0;
    EXPECT_EQ(swscanf(u"1\t\n  2", u"%d %d", &first, &second), 2);
    EXPECT_EQ(second, 2);
    // A blank in the format also matches no whitespace at all.
    EXPECT_EQ(swscanf(u"1,2", u"%d , %d", &first, &second), 2);
    EXPECT_EQ(swscanf(u"1 ,2", u"%d,%d", &first, &second), 1); // ',' does not skip blanks
}

TEST(WideScan, CountsFieldsStoredUntilTheFirstFailure) {
    int first = 0;
    int second = 0;
    EXPECT_EQ(swscanf(u"7 x", u"%d %d", &first, &second), 1);
    EXPECT_EQ(swscanf(u"7", u"%d %d", &first, &second), 1);
    EXPECT_EQ(swscanf(u"7 8", u"%*d %d", &second), 1);
    EXPECT_EQ(second, 8);
    EXPECT_EQ(swscanf(u"7", u"%*d %d", &second), 0); // a suppressed field still counts as done
    // The %% matches the percent sign in the text and adds nothing to the count.
    EXPECT_EQ(swscanf(u"50%", u"%d%%", &first), 1);
    EXPECT_EQ(swscanf(u"   ", u"%d", &first), -1);
    EXPECT_EQ(swscanf(nullptr, u"%d", &first), -1);
}
