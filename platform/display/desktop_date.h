// The date line of the desktop, in the device's English.
#pragma once

#include <string>

namespace platform::display {

// "Wednesday, December 23, 2026". `month` 1..12, `weekday` 0 (Sunday) to 6; values out of
// range give an empty line.
std::u16string DesktopDateLine(int year, int month, int day, int weekday);

} // namespace platform::display
