// The Host... exports of the device screen.
#include <host/display.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "display/display.h"
#include "display/screenshot.h"
#include "kernel/entry_guard.h"

using platform::display::CurrentWindowSize;
using platform::display::DisplayBackendName;
using platform::display::RenderCurrentScreen;

// The function-level try covers the whole body, so whatever is thrown ends in FailedCall and a
// FALSE result, and no C++ exception crosses the exported WINAPI boundary.
WINBASEAPI BOOL WINAPI HostStartDisplay(void) try {
    return platform::display::StartDisplay() ? TRUE : FALSE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI void WINAPI HostStopDisplay(void) try { platform::display::StopDisplay(); } catch (...) {
    platform::kernel::FailedCall();
}

// The text outlives the call: each back end's name is kept once (there are few), in a set
// whose nodes never move.
WINBASEAPI const char* WINAPI HostDisplayBackend(void) try {
    static std::mutex mutex;
    // The set is allocated once and never deleted, so pointers already handed out stay valid even
    // while static objects are destroyed at process exit.
    static std::set<std::string>* const names = new std::set<std::string>;
    const std::string name = DisplayBackendName();
    std::lock_guard lock(mutex);
    // For a name already in the set, insert yields the existing node, so repeated calls with one
    // name return the same pointer.
    return names->insert(name).first->c_str();
} catch (...) {
    return platform::kernel::FailedCall("");
}

WINBASEAPI BOOL WINAPI HostDisplayWindow(int* width, int* height) try {
    int shownWidth = 0;
    int shownHeight = 0;
    // On failure the caller's width and height stay untouched; on success either pointer may be
    // null.
    if (!CurrentWindowSize(shownWidth, shownHeight)) {
        return FALSE;
    }
    if (width != nullptr) {
        *width = shownWidth;
    }
    if (height != nullptr) {
        *height = shownHeight;
    }
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI HostRenderScreen(uint32_t* pixels, size_t capacity, int* width,
                                        int* height) try {
    const platform::display::Framebuffer screen = RenderCurrentScreen();
    // The size is stored before the buffer is checked, so a caller can pass null pixels to learn
    // it, then call again with room for width times height. Each call renders afresh.
    if (width != nullptr) {
        *width = screen.Width();
    }
    if (height != nullptr) {
        *height = screen.Height();
    }
    // The capacity counts pixels, not bytes, and a buffer that is too small receives nothing
    // rather than part of a picture.
    if (pixels == nullptr || capacity < screen.Pixels().size()) {
        return FALSE;
    }
    std::copy(screen.Pixels().begin(), screen.Pixels().end(), pixels);
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI HostSaveScreenshot(const char* path, char* error, size_t errorSize) try {
    std::string why;
    if (path != nullptr && platform::display::SaveScreenshot(path, why)) {
        return TRUE;
    }
    if (path == nullptr) {
        why = "no file name";
    }
    if (error != nullptr && errorSize > 0) {
        // One byte is kept for the terminator: with an errorSize of 8, "no file name" is cut to
        // the 7 characters "no file".
        const size_t length = std::min(why.size(), errorSize - 1);
        std::memcpy(error, why.data(), length);
        error[length] = '\0';
    }
    return FALSE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}
