// The device screen's back end: an SDL window on the host desktop, or none (headless).
#pragma once

#include <string>

#include "display/framebuffer.h"

namespace platform::display {

// Starts the back end that FORKLINE_DISPLAY chooses, once; later calls do nothing. The host
// calls it when the device boots (it is safe before any window exists). When SDL cannot open
// the host's display the screen is headless, and standard error says why. Registers
// StopDisplay for the windows stage of the shutdown.
void StartDisplay();

// Closes the window and ends the back end's threads; the screen is headless afterwards.
void StopDisplay();

// "sdl" while the window is open, "headless" otherwise.
std::string DisplayBackendName();

// The screen as the window system shows it now.
Framebuffer RenderCurrentScreen();

struct WindowInfo {
    int width = 0;
    int height = 0;
    uint32_t sdlWindowId = 0;
};
// The host window's size and SDL id; false when no window is open.
bool CurrentWindowInfo(WindowInfo& info);

} // namespace platform::display
