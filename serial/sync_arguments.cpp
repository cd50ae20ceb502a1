// The class does synchronous I/O without time-outs only; a caller that asks for more has
// broken that contract, which is shown loudly and stopped in the debugger.
#include "serial.h"

void CSerial::CheckSyncArguments(LPOVERLAPPED overlapped, DWORD timeout) {
    const LPCWSTR caption = TEXT("Serial library");
    if (overlapped != nullptr || timeout != INFINITE) {
        MessageBoxW(nullptr,
                    TEXT("Overlapped I/O and time-outs are not supported, when overlapped I/O "
                         "is disabled."),
                    caption, MB_ICONERROR);
        DebugBreak();
    }
    if (timeout != 0 && timeout != INFINITE) {
        MessageBoxW(nullptr, TEXT("Timeouts are not supported, when SERIAL_NO_CANCELIO is defined"),
                    caption, MB_ICONERROR);
        DebugBreak();
    }
}
