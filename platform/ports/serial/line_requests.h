// The requests that only drive the line's signals: break, DTR, RTS, XOFF and XON, infrared.
// They carry no data and no record, so a port with no such line takes them and does
// nothing. The built-in ports and the tests' serial driver answer them from this one list.
#pragma once

#include <algorithm>
#include <iterator>

#include <commapi.h>

namespace platform::ports {

inline constexpr DWORD LineRequests[] = {
    IOCTL_SERIAL_SET_BREAK_ON, IOCTL_SERIAL_SET_BREAK_OFF, IOCTL_SERIAL_SET_DTR,
    IOCTL_SERIAL_CLR_DTR,      IOCTL_SERIAL_SET_RTS,       IOCTL_SERIAL_CLR_RTS,
    IOCTL_SERIAL_SET_XOFF,     IOCTL_SERIAL_SET_XON,       IOCTL_SERIAL_ENABLE_IR,
    IOCTL_SERIAL_DISABLE_IR,
};

constexpr bool IsLineRequest(DWORD code) {
    return std::find(std::begin(LineRequests), std::end(LineRequests), code) !=
           std::end(LineRequests);
}

} // namespace platform::ports
