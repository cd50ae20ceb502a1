// The Host... exports of the device screen.
#include <host/display.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "display/display.h"
#include "display/screenshot.h"

using platform::display::CurrentWindowInfo;
using platform::display::DisplayBackendName;
using platform::display::RenderCurrentScreen;
using platform::display::WindowInfo;

WINBASEAPI void WINAPI HostStartDisplay(void) {
    platform::display::StartDisplay();
}

WINBASEAPI void WINAPI HostStopDisplay(void) {
    platform::display::StopDisplay();
}

WINBASEAPI const char* WINAPI HostDisplayBackend(void) {
    return DisplayBackendName() == "sdl" ? "sdl" : "headless";
}

WINBASEAPI BOOL WINAPI HostDisplayWindow(int* width, int* height, uint32_t* sdlWindowId) {
    WindowInfo info;
    if (!CurrentWindowInfo(info)) {
        return FALSE;
    }
    if (width != nullptr) {
        *width = info.width;
    }
    if (height != nullptr) {
        *height = info.height;
    }
    if (sdlWindowId != nullptr) {
        *sdlWindowId = info.sdlWindowId;
    }
    return TRUE;
}

WINBASEAPI BOOL WINAPI HostRenderScreen(uint32_t* pixels, size_t capacity, int* width,
                                        int* height) {
    const platform::display::Framebuffer screen = RenderCurrentScreen();
    if (width != nullptr) {
        *width = screen.Width();
    }
    if (height != nullptr) {
        *height = screen.Height();
    }
    if (pixels == nullptr || capacity < screen.Pixels().size()) {
        return FALSE;
    }
    std::copy(screen.Pixels().begin(), screen.Pixels().end(), pixels);
    return TRUE;
}

WINBASEAPI BOOL WINAPI HostSaveScreenshot(const char* path, char* error, size_t errorSize) {
    std::string why;
    if (path != nullptr && platform::display::SaveScreenshot(path, why)) {
        return TRUE;
    }
    if (path == nullptr) {
        why = "no file name";
    }
    if (error != nullptr && errorSize > 0) {
        const size_t length = std::min(why.size(), errorSize - 1);
        std::memcpy(error, why.data(), length);
        error[length] = '\0';
    }
    return FALSE;
}
