// A host tty's line settings in the platform's terms: DCB fields to termios2 and back.
// termios2 carries any rate (BOTHER), so 14400, 56000, 128000 and 256000 reach the kernel
// as they are; a device that cannot run a rate says so by refusing it or by reporting
// another one.
#pragma once

#include <commapi.h>
#include <windows.h>

namespace platform::ports {

// Raw mode, receiver on, modem control lines ignored; the rate and framing are kept.
DWORD MakeLineRaw(int fd);

// Rate, data bits, parity, stop bits and flow control from the DCB. Fails with
// ERROR_INVALID_PARAMETER for values the platform does not define, and with
// ERROR_INVALID_PARAMETER as well when the device refuses the rate or runs it more than a
// few percent off.
DWORD ApplyLineSettings(int fd, const DCB& dcb);

// The line fields of `dcb` (BaudRate, ByteSize, Parity, fParity, StopBits) as the device
// runs them now; other fields are left alone.
DWORD ReadLineSettings(int fd, DCB& dcb);

} // namespace platform::ports
