// What a built-in port reports before any program changed it.
#pragma once

#include <commapi.h>

namespace platform::ports {

// 115200 bit/s, 8 data bits, no parity, one stop bit, binary, no flow control.
DCB DefaultDcb();
// Reads return at once with what is there; writes take as long as they take.
COMMTIMEOUTS DefaultTimeouts();
// An RS-232 port that takes any rate, 5 to 8 data bits, every parity and stop-bit setting.
COMMPROP DefaultProperties();
// Whether `dcb` asks for a line that DefaultProperties offers: a rate, 5 to 8 data bits, a
// known parity and stop-bit setting.
bool IsOfferedLine(const DCB& dcb);

} // namespace platform::ports
