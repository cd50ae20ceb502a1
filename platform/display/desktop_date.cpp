/*
 * Builds the English date line from numbers by table lookup, without using the host's locale.
 */
#include "display/desktop_date.h"

#include <string>

namespace platform::display {

namespace {

const char16_t* const Weekdays[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                    u"Thursday", u"Friday", u"Saturday"};
const char16_t* const Months[] = {u"January",   u"February", u"March",    u"April",
                                  u"May",       u"June",     u"July",     u"August",
                                  u"September", u"October",  u"November", u"December"};

std::u16string Number(int value) {
    const std::string digits = std::to_string(value);
    // Decimal digits and the minus sign are ASCII, so each char widens directly to one UTF-16
    // unit.
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

std::u16string DesktopDateLine(int year, int month, int day, int weekday) {
    // The month and weekday index the tables below, so they must be checked before the lookup.
    if (month < 1 || month > 12 || weekday < 0 || weekday > 6 || day < 1 || day > 31) {
        return {};
    }
    // The first name is made a string so that `+` joins text; two bare pointers could not be
    // added. Month 12 reads index 11.
    return std::u16string(Weekdays[weekday]) + u", " + Months[month - 1] + u" " + Number(day) +
           u", " + Number(year);
}

} // namespace platform::display
