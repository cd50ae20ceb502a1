// The device screen's back end, one of those registered (display/display_backend.h): a
// window on the host desktop, none (headless), ...
#pragma once

#include <cstdint>
#include <string>

#include "display/framebuffer.h"

namespace platform::display {

// Starts the back end that FORKLINE_DISPLAY chooses, once; later calls do nothing. The host
// calls it when the device boots (it is safe before any window exists). When a back end is
// unavailable (no host display) the screen is headless, and standard error says why. False,
// with standard error saying why, when the back end refused to start: the program must not
// go on without the screen it was asked for. Registers StopDisplay for the windows stage of
// the shutdown.
bool StartDisplay();

// Closes the window and ends the back end's threads; the screen is headless afterwards.
void StopDisplay();

// The name of the back end showing the screen ("sdl", ...), "headless" when none does.
std::string DisplayBackendName();

// The screen as the window system shows it now.
Framebuffer RenderCurrentScreen();

// The host window's size in host pixels; false when the back end has no window.
bool CurrentWindowSize(int& width, int& height);

// The host window's SDL id (display/sdl_test_hook.h); 0 when no window is open.
uint32_t CurrentWindowIdForTests();

} // namespace platform::display
