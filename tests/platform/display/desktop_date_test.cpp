/*
 * Checks that the desktop's date line is built from a year, month, day and a weekday counted from
 * Sunday as 0, and that a month, day or weekday out of range gives an empty string.
 */
#include <gtest/gtest.h>

#include "display/desktop_date.h"

namespace {

using platform::display::DesktopDateLine;

TEST(DesktopDateLine, NamesWeekdayMonthDayAndYear) {
    EXPECT_EQ(DesktopDateLine(2026, 12, 23, 3), u"Wednesday, December 23, 2026");
    EXPECT_EQ(DesktopDateLine(2027, 1, 3, 0), u"Sunday, January 3, 2027");
    EXPECT_EQ(DesktopDateLine(2027, 1, 9, 6), u"Saturday, January 9, 2027");
}

TEST(DesktopDateLine, IsEmptyForDatesOutOfRange) {
    EXPECT_EQ(DesktopDateLine(2026, 0, 1, 1), u"");
    EXPECT_EQ(DesktopDateLine(2026, 13, 1, 1), u"");
    EXPECT_EQ(DesktopDateLine(2026, 5, 1, 7), u"");
    EXPECT_EQ(DesktopDateLine(2026, 5, 0, 1), u"");
}

} // namespace
