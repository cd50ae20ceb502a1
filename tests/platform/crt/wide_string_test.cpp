/*
 * Checks the wide string functions on 16-bit characters: length, copying, comparing, searching and
 * case mapping. Comparisons are asserted by sign or by equality with zero, not by an exact
 * difference. The case mapping tests pair a table that is checked in both directions with
 * characters that must map to themselves.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

TEST(WideString, LengthAndCopy) {
    EXPECT_EQ(wcslen(u""), 0u);
    EXPECT_EQ(wcslen(u"COM12:"), 6u);

    WCHAR copy[8] = {};
    EXPECT_EQ(wcscpy(copy, u"COM3:"), copy);
    EXPECT_EQ(std::u16string(copy), u"COM3:");
}

TEST(WideString, NCopyPadsWithZerosAndDoesNotTerminateAFullCopy) {
    WCHAR buffer[6];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    wcsncpy(buffer, u"ab", 5);
    // The explicit length keeps the embedded zeros. The two letters are padded to the count of 5,
    // and the sixth character is still the marker.
    EXPECT_EQ(std::u16string(buffer, 6), std::u16string(u"ab\0\0\0#", 6));

    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // The source is longer than the count, so three letters are copied and no terminator follows
    // them.
    wcsncpy(buffer, u"abcdefgh", 3);
    EXPECT_EQ(std::u16string(buffer, 6), u"abc###");
}

TEST(WideString, CompareOrdersCodeUnitsAsUnsigned) {
    EXPECT_EQ(wcscmp(u"COM", u"COM"), 0);
    EXPECT_LT(wcscmp(u"COM", u"COM1"), 0);
    EXPECT_GT(wcscmp(u"COM1", u"COM"), 0);
    // Taken as a signed 16-bit value, FFFF would be -1 and sort before the a.
    EXPECT_LT(wcscmp(u"a", u"\xFFFF"), 0);
    EXPECT_EQ(wcsncmp(u"COM5", u"COM7", 3), 0);
    EXPECT_NE(wcsncmp(u"COM5", u"COM7", 4), 0);
    // The comparison ends at the shared terminator, well before the count of 10.
    EXPECT_EQ(wcsncmp(u"ab", u"ab", 10), 0);
    EXPECT_EQ(wcsncmp(u"x", u"y", 0), 0);
}

TEST(WideString, CaseInsensitiveCompareFoldsAsciiAndLatin1) {
    EXPECT_EQ(_wcsicmp(u"Drivers\\BuiltIn", u"DRIVERS\\builtin"), 0);
    EXPECT_EQ(_wcsicmp(u"Gr\u00DC\u00DFe", u"gr\u00FC\u00DFE"), 0);
    EXPECT_NE(_wcsicmp(u"COM1", u"COM2"), 0);
    EXPECT_LT(_wcsicmp(u"abc", u"ABCD"), 0);
    EXPECT_GT(_wcsicmp(u"b", u"A"), 0);
}

TEST(WideString, SearchFindsFirstOccurrence) {
    const WCHAR* text = u"COM1: COM12:";
    EXPECT_EQ(wcsstr(text, u"COM1"), text);
    // The attempt at the start fails where the text has a colon instead of the 2, and the search
    // goes on to index 6.
    EXPECT_EQ(wcsstr(text, u"COM12"), text + 6);
    EXPECT_EQ(wcsstr(text, u""), text);
    EXPECT_EQ(wcsstr(text, u"COM3"), nullptr);
    EXPECT_EQ(wcsstr(u"CO", u"COM"), nullptr);

    WCHAR writable[] = u"xxGPSxx";
    WCHAR* found = wcsstr(writable, u"GPS");
    ASSERT_EQ(found, writable + 2);
    *found = u'g';
    EXPECT_EQ(std::u16string(writable), u"xxgPSxx");
}

TEST(CaseMapping, UpperAndLowerPairs) {
    struct Pair {
        WCHAR lower;
        WCHAR upper;
    };
    // No single offset covers these pairs: a and A lie 32 apart, U+0101 and U+0100 one apart, and
    // U+00FF has its capital outside Latin-1.
    const Pair pairs[] = {
        {u'a', u'A'},           {u'z', u'Z'},           {u'\u00E0', u'\u00C0'},
        {u'\u00FE', u'\u00DE'}, {u'\u00FF', u'\u0178'}, {u'\u0101', u'\u0100'},
        {u'\u013A', u'\u0139'}, {u'\u017E', u'\u017D'}, {u'\u03B1', u'\u0391'},
        {u'\u0436', u'\u0416'}, {u'\u0451', u'\u0401'},
    };
    for (const Pair& pair : pairs) {
        EXPECT_EQ(towupper(pair.lower), pair.upper) << static_cast<int>(pair.lower);
        EXPECT_EQ(towlower(pair.upper), pair.lower) << static_cast<int>(pair.upper);
    }
}

TEST(CaseMapping, LeavesCharactersWithoutAPairAlone) {
    // U+00D7 and U+00F7 are the multiplication and division signs, which lie 32 apart like a
    // letter pair. The closing 0 is a tested value as well, since the loop runs over the whole
    // array.
    const WCHAR unchanged[] = {u'0', u':', u'\\', u'\u00D7', u'\u00F7', u'\u00DF', u'\u4E2D', 0};
    for (WCHAR character : unchanged) {
        EXPECT_EQ(towupper(character), character) << static_cast<int>(character);
        EXPECT_EQ(towlower(character), character) << static_cast<int>(character);
    }
    EXPECT_EQ(towupper(u'A'), u'A');
    EXPECT_EQ(towlower(u'a'), u'a');
}
