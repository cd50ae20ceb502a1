/*
 * Pins down what swprintf does with 16-bit strings, by comparing both the return value and the
 * stored text with literals. A text that fits returns its length without the terminator. One that
 * does not fit returns -1 and, when the count is above zero, leaves a terminated prefix in the
 * buffer. FormatInto puts marker characters around the destination so that the test of small
 * counts can see a write on either side of it. The other tests format straight into local arrays
 * and share no state.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Formats into a buffer of `count` characters that is guarded by markers on both sides.
struct Formatted {
    int result;
    std::u16string text;
    bool guardsIntact;
};

template <typename... Arguments>
Formatted FormatInto(size_t count, const WCHAR* format, Arguments... arguments) {
    // One marker goes in front and one behind: for a count of 7 the storage has nine characters
    // and swprintf may use indexes 1 to 7.
    std::u16string storage(count + 2, u'#');
    const int result = swprintf(storage.data() + 1, count, format, arguments...);
    const bool guards = storage.front() == u'#' && storage.back() == u'#';
    std::u16string text;
    // With a count of 0 no terminator is written, and reading here would pick up the closing
    // marker as text.
    if (count > 0) {
        // Reads up to the first zero. If the cut text were not terminated within count, the
        // closing marker would show up in the text.
        text = std::u16string(storage.data() + 1);
    }
    return {result, text, guards};
}

} // namespace

TEST(WideFormat, TheProgramsFormats) {
    WCHAR buffer[80];
    EXPECT_EQ(swprintf(buffer, 80, u"COM%d:", 5), 5);
    EXPECT_EQ(std::u16string(buffer), u"COM5:");
    // The doubled backslash is one character, so the length is 7 + 1 + 7 + 1 = 16.
    EXPECT_EQ(swprintf(buffer, 80, u"Drivers\\forkcom%d", 9), 16);
    EXPECT_EQ(std::u16string(buffer), u"Drivers\\forkcom9");
    EXPECT_EQ(swprintf(buffer, 80, u"COM:%d Forkline", 4), 14);
    EXPECT_EQ(std::u16string(buffer), u"COM:4 Forkline");
    // The newline counts as one character: 22 before it and 22 after it make 45.
    EXPECT_EQ(swprintf(buffer, 80, u"Unable to create COM%d:\nPlease, choose another", 2), 45);
    EXPECT_EQ(std::u16string(buffer), u"Unable to create COM2:\nPlease, choose another");
    EXPECT_EQ(swprintf(buffer, 80, u"%s COM%d:", u"Serial", 300), 14);
    EXPECT_EQ(std::u16string(buffer), u"Serial COM300:");
}

TEST(WideFormat, SubkeyNameAndPortCutToTheBuffer) {
    const std::u16string longName(100, u'n');
    WCHAR buffer[80];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // The -1 reports the cut, yet the buffer is still usable: 79 characters of the name and the
    // terminator in the 80th place.
    EXPECT_EQ(swprintf(buffer, 80, u"%s COM%d:", longName.c_str(), 1), -1);
    EXPECT_EQ(std::u16string(buffer), std::u16string(79, u'n'));

    const std::u16string fits(73, u'n'); // 73 + " COM1:" = 79 characters
    EXPECT_EQ(swprintf(buffer, 80, u"%s COM%d:", fits.c_str(), 1), 79);
    EXPECT_EQ(std::u16string(buffer), fits + u" COM1:");
}

TEST(WideFormat, NeverWritesMoreThanCountCharacters) {
    // The count includes the terminator, so a count of 1 leaves an empty string and a count of 2
    // leaves just the C.
    struct Case {
        size_t count;
        int result;
        const char16_t* text;
    };
    // "COM12:" is six characters: seven fit exactly with the terminator.
    const Case cases[] = {
        {0, -1, u""},      {1, -1, u""},      {2, -1, u"C"},
        {6, -1, u"COM12"}, {7, 6, u"COM12:"}, {8, 6, u"COM12:"},
    };
    for (const Case& test : cases) {
        const Formatted formatted = FormatInto(test.count, u"COM%d:", 12);
        EXPECT_EQ(formatted.result, test.result) << "count " << test.count;
        EXPECT_EQ(formatted.text, test.text) << "count " << test.count;
        EXPECT_TRUE(formatted.guardsIntact) << "count " << test.count;
    }
}

// A null destination is accepted when the count is 0, and the result still says that the text did
// not fit.
TEST(WideFormat, CountZeroTouchesNothingEvenWithANullBuffer) {
    EXPECT_EQ(swprintf(nullptr, 0, u"COM%d:", 1), -1);
}

TEST(WideFormat, IntegerConversions) {
    struct Case {
        const char16_t* format;
        int value;
        const char16_t* expected;
    };
    // Flags, width and precision interact. In %06.3d the precision yields 007 and switches the
    // zero flag off, so blanks fill the width; in %-05d the minus sign also overrides the zero. A
    // precision of 0 prints the value 0 as no digits at all. The smallest int is written as a
    // subtraction because 2147483648 does not fit an int.
    const Case cases[] = {
        {u"%d", 0, u"0"},
        {u"%d", -42, u"-42"},
        {u"%i", 2147483647, u"2147483647"},
        {u"%d", -2147483647 - 1, u"-2147483648"},
        {u"%u", -1, u"4294967295"},
        {u"%x", 255, u"ff"},
        {u"%X", 0xBEEF, u"BEEF"},
        {u"%x", -1, u"ffffffff"},
        {u"%5d", 42, u"   42"},
        {u"%-5d|", 42, u"42   |"},
        {u"%05d", 42, u"00042"},
        {u"%05d", -42, u"-0042"},
        {u"%-05d|", 42, u"42   |"},
        {u"%08X", 0x1A2B, u"00001A2B"},
        {u"%.3d", 7, u"007"},
        {u"%6.3d", -7, u"  -007"},
        {u"%06.3d", 7, u"   007"},
        {u"%.0d", 0, u""},
        {u"%+d", 5, u"+5"},
        {u"% d", 5, u" 5"},
        {u"%ld", 123456, u"123456"},
        {u"%hd", 12, u"12"},
        {u"%lu", 7, u"7"},
        {u"%lx", 171, u"ab"},
        {u"%1d", 123, u"123"},
    };
    for (const Case& test : cases) {
        WCHAR buffer[40];
        const int result = swprintf(buffer, 40, test.format, test.value);
        // The pointer difference is the index of the row, so a failure names the row it came from.
        EXPECT_EQ(std::u16string(buffer), test.expected) << "format " << &test - cases;
        // Each expected text fits into 39 characters, so the result must be its length and not -1.
        EXPECT_EQ(result, static_cast<int>(std::u16string(test.expected).size()));
    }
}

TEST(WideFormat, StringsWideAndEightBit) {
    WCHAR buffer[40];
    swprintf(buffer, 40, u"[%s]", u"COM1");
    EXPECT_EQ(std::u16string(buffer), u"[COM1]");
    // In this wide function %s takes 16-bit text and %S takes eight-bit text.
    swprintf(buffer, 40, u"[%S]", "COM1");
    EXPECT_EQ(std::u16string(buffer), u"[COM1]");
    // The bytes are UTF-8: C3 BC becomes U+00FC and C3 9F becomes U+00DF. The literal is split
    // before the e because a hexadecimal escape would otherwise swallow it as another digit.
    swprintf(buffer, 40, u"[%S]",
             "Gr\xC3\xBC\xC3\x9F"
             "e");
    EXPECT_EQ(std::u16string(buffer), u"[Gr\u00FC\u00DFe]");
    swprintf(buffer, 40, u"[%6s]", u"ab");
    EXPECT_EQ(std::u16string(buffer), u"[    ab]");
    swprintf(buffer, 40, u"[%-6s]", u"ab");
    EXPECT_EQ(std::u16string(buffer), u"[ab    ]");
    swprintf(buffer, 40, u"[%.2s]", u"abcdef");
    EXPECT_EQ(std::u16string(buffer), u"[ab]");
    // The precision cuts the text to ab first, then the width of 5 adds three blanks in front.
    swprintf(buffer, 40, u"[%5.2S]", "abcdef");
    EXPECT_EQ(std::u16string(buffer), u"[   ab]");
    swprintf(buffer, 40, u"[%s]", static_cast<const WCHAR*>(nullptr));
    EXPECT_EQ(std::u16string(buffer), u"[(null)]");
}

TEST(WideFormat, PrecisionBoundsTheReadOfAnUnterminatedString) {
    // No zero follows the c, so measuring the whole string before applying the precision would
    // read past the array.
    const WCHAR unterminated[3] = {u'a', u'b', u'c'};
    WCHAR buffer[10];
    EXPECT_EQ(swprintf(buffer, 10, u"%.3s", unterminated), 3);
    EXPECT_EQ(std::u16string(buffer), u"abc");
}

TEST(WideFormat, CharactersPercentAndUnknownConversions) {
    WCHAR buffer[40];
    EXPECT_EQ(swprintf(buffer, 40, u"%c%c", u'O', u'K'), 2);
    EXPECT_EQ(std::u16string(buffer), u"OK");
    EXPECT_EQ(swprintf(buffer, 40, u"[%3c]", u'x'), 5);
    EXPECT_EQ(std::u16string(buffer), u"[  x]");
    EXPECT_EQ(swprintf(buffer, 40, u"100%%"), 4);
    EXPECT_EQ(std::u16string(buffer), u"100%");
    // An unknown conversion is copied and takes no argument: the %d still gets 7.
    EXPECT_EQ(swprintf(buffer, 40, u"%q %d %", 7), 6);
    EXPECT_EQ(std::u16string(buffer), u"%q 7 %");
}

TEST(WideFormat, HugeWidthIsCutNotOverrun) {
    WCHAR buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // The count is 8 although the array holds 16, so buffer[8] shows whether the padding ran on.
    // Seven blanks and the terminator use up the count, and the digit at the far end is cut.
    EXPECT_EQ(swprintf(buffer, 8, u"%999999999d", 1), -1);
    EXPECT_EQ(std::u16string(buffer), u"       ");
    EXPECT_EQ(buffer[8], u'#');
}

// A zero-padded width or a precision near INT_MAX once built the whole field in memory
// before cutting it to the buffer, asking for gigabytes.
TEST(WideFormat, HugeZeroPaddingAndPrecisionAreCutWithoutBuildingTheField) {
    WCHAR buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // The sign takes the first of seven places and six zeros follow; the 5 lies far beyond the
    // cut.
    EXPECT_EQ(swprintf(buffer, 8, u"%02147483646d", -5), -1);
    EXPECT_EQ(std::u16string(buffer), u"-000000");
    // Zeros that come from the precision are cut in the same way, before AB is reached.
    EXPECT_EQ(swprintf(buffer, 8, u"%.2147483646x", 0xAB), -1);
    EXPECT_EQ(std::u16string(buffer), u"0000000");
    EXPECT_EQ(buffer[8], u'#');
    // Small fields come out as before: sign, then zeros, then digits.
    WCHAR wide[32];
    // The fields and bars add up to 6 + 1 + 3 + 1 + 5 + 1 = 17.
    EXPECT_EQ(swprintf(wide, 32, u"%06d|%.3d|%-5d|", -42, 7, 3), 17);
    EXPECT_EQ(std::u16string(wide), u"-00042|007|3    |");
}
