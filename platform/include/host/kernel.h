// Host-only hooks of the kernel: fault injection, clocks, debug output and the loader's
// library entry registration. Not part of the device's API; tests and the host use them.
#pragma once

#include "../winbase.h"
#include "../windef.h"

// Fault injection. `nth` 1 makes the very next call fail, 2 the one after, and so on;
// 0 cancels a pending failure. Each arming fails exactly one call.
WINBASEAPI void WINAPI HostFailLocalAllocation(DWORD nth); // LocalAlloc or LocalReAlloc
WINBASEAPI void WINAPI HostFailEventCreation(DWORD nth);   // CreateEventW
WINBASEAPI void WINAPI HostFailThreadCreation(DWORD nth);  // CreateThread

// Number of local-heap blocks currently allocated and not freed (for leak checks).
WINBASEAPI DWORD WINAPI HostLocalBlockCount(void);

// Number of threads blocked in a wait on `object` right now (0xFFFFFFFF with
// ERROR_INVALID_HANDLE when it names nothing waitable). Tests poll it to know that a thread
// has reached its wait before they signal.
WINBASEAPI DWORD WINAPI HostCountWaiters(HANDLE object);

// GetTickCount returns the monotonic milliseconds plus this offset, modulo 2^32. Tests use
// it to start the counter just below its wrap.
WINBASEAPI void WINAPI HostSetTickCountOffset(DWORD offset);

// Debug output: the last `lines` lines written with OutputDebugStringW (oldest first), each
// as UTF-8 followed by "\n", copied into `buffer` (at most size - 1 bytes, always
// terminated when size > 0). Returns the length of the whole text, so a caller can tell
// truncation and retry with a larger buffer.
WINBASEAPI DWORD WINAPI HostReadDebugOutput(DWORD lines, char* buffer, DWORD size);
WINBASEAPI void WINAPI HostClearDebugOutput(void);

// DebugBreak raises SIGTRAP unless a handler is set; the handler is called instead and
// execution goes on after it returns. NULL restores the default. Returns the previous one.
typedef void (*HOST_DEBUG_BREAK_HANDLER)(void);
WINBASEAPI HOST_DEBUG_BREAK_HANDLER WINAPI HostSetDebugBreakHandler(HOST_DEBUG_BREAK_HANDLER fn);

// The status board that the automation command `state` prints: what the host side of the
// device is doing now (a built-in port waiting for its device, a network service and its
// clients). `key` names the thing, kind first and without blanks ("input.COM1",
// "tcp.COM3"); `text` replaces its line, and a null or empty `text` removes it. Drivers call
// it from any thread.
WINBASEAPI void WINAPI HostSetStatusLine(const char* key, const char* text);

// Called by a library's startup object while LoadLibraryW loads it, to hand the loader its
// DllMain. Outside a load it does nothing.
WINBASEAPI void WINAPI HostRegisterDllEntry(PDLL_ENTRY entry);
