// Host extras of the device screen: starting and stopping the back end, pictures of the
// screen for tests and tools.
#pragma once

#include <windef.h>

// Starts the back end chosen by FORKLINE_DISPLAY (once) and stops it. FALSE when the back end
// refused to start (standard error says why): the program should end.
WINBASEAPI BOOL WINAPI HostStartDisplay(void);
WINBASEAPI void WINAPI HostStopDisplay(void);

// The name of the back end that shows the screen ("sdl", ...), "headless" when none does.
WINBASEAPI const char* WINAPI HostDisplayBackend(void);

// The screen window's size in host pixels; FALSE when the back end has no window.
WINBASEAPI BOOL WINAPI HostDisplayWindow(int* width, int* height);

// Renders the screen now into `pixels` (0xAARRGGBB, rows from the top) when `capacity`
// pixels are enough; always stores the size. FALSE when the buffer is too small.
WINBASEAPI BOOL WINAPI HostRenderScreen(uint32_t* pixels, size_t capacity, int* width, int* height);

// Writes the screen as a PNG file. On failure returns FALSE and, when `error` is not null,
// stores why (terminated, cut to `errorSize` bytes).
WINBASEAPI BOOL WINAPI HostSaveScreenshot(const char* path, char* error, size_t errorSize);
