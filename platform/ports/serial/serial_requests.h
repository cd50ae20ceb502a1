// IOCTL_SERIAL_* requests of a built-in port, checked and handed to its SerialPort.
#pragma once

#include "ports/serial/serial_port.h"

namespace platform::ports {

// COM_IOControl's body: checks the buffers a request needs, calls the port, fills the
// output and its count. On FALSE the thread's last-error code tells why.
BOOL DispatchSerialRequest(SerialPort& port, DWORD code, const BYTE* input, DWORD inputSize,
                           BYTE* output, DWORD outputSize, DWORD* outputCount);

} // namespace platform::ports
