// Host extras of the device screen: starting and stopping the back end, pictures of the
// screen for tests and tools.
#pragma once

#include <windef.h>

// Starts the back end chosen by FORKLINE_DISPLAY (once) and stops it.
WINBASEAPI void WINAPI HostStartDisplay(void);
WINBASEAPI void WINAPI HostStopDisplay(void);

// "sdl" while the screen window is open, else "headless".
WINBASEAPI const char* WINAPI HostDisplayBackend(void);

// The screen window's size in host pixels and its SDL window id; FALSE when none is open.
WINBASEAPI BOOL WINAPI HostDisplayWindow(int* width, int* height, uint32_t* sdlWindowId);

// Renders the screen now into `pixels` (0xAARRGGBB, rows from the top) when `capacity`
// pixels are enough; always stores the size. FALSE when the buffer is too small.
WINBASEAPI BOOL WINAPI HostRenderScreen(uint32_t* pixels, size_t capacity, int* width, int* height);

// Writes the screen as a PNG file. On failure returns FALSE and, when `error` is not null,
// stores why (terminated, cut to `errorSize` bytes).
WINBASEAPI BOOL WINAPI HostSaveScreenshot(const char* path, char* error, size_t errorSize);
