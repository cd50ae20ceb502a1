// The registry key of a virtual port ("Drivers\forkcom<n>" under HKEY_LOCAL_MACHINE) and
// the activation probe on it. The driver becomes the device "COM<n>:" when the key is
// activated.
#pragma once

#include <stddef.h>

#include <windows.h>

// Room for the longest key path or device name of a port number, terminator included.
const size_t VirtualPortTextSize = 32;

void FormatVirtualPortKey(WCHAR* buffer, size_t count, int port);
void FormatPortName(WCHAR* buffer, size_t count, int port);

// Writes the four values of port n's key; a failure is silent.
void RegisterVirtualPort(LONG port);

// Activates port n's key and deactivates it again at once; true when the activation worked.
bool ProbeVirtualPort(LONG port);
