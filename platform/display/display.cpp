#include "display/display.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include <windows.h>

#include "display/backend_choice.h"
#include "display/sdl_screen.h"
#include "kernel/host_settings.h"
#include "kernel/shutdown.h"
#include "user/screen_model.h"

namespace platform::display {

namespace {

struct DisplayState {
    std::mutex mutex;
    bool started = false;
    std::unique_ptr<SdlScreen> window;
};

DisplayState& State() {
    static DisplayState* const state = new DisplayState; // used from exit handlers too
    return *state;
}

bool HostHasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

struct OwnWindows {
    DWORD process = 0;
    std::vector<HWND> visible;
    std::vector<HWND> all;
};

BOOL CALLBACK CollectOwnWindow(HWND window, LPARAM lParam) {
    OwnWindows& own = *reinterpret_cast<OwnWindows*>(lParam);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == own.process) {
        own.all.push_back(window);
        if (IsWindowVisible(window)) {
            own.visible.push_back(window);
        }
    }
    return TRUE;
}

// Closing the host window asks the program to end, as closing its windows would. A program
// that lives on hidden (a notification icon only) gets the request at its hidden windows.
void CloseProgramWindows() {
    OwnWindows own;
    own.process = GetCurrentProcessId();
    EnumWindows(CollectOwnWindow, reinterpret_cast<LPARAM>(&own));
    for (HWND window : own.visible.empty() ? own.all : own.visible) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
}

ScreenPort WindowSystemPort() {
    ScreenPort port;
    port.render = RenderCurrentScreen;
    port.generation = user::ScreenGeneration;
    port.waitForChange = user::WaitForScreenChange;
    port.stylus = user::InjectStylus;
    port.key = user::InjectKey;
    port.text = user::InjectText;
    port.closeRequested = CloseProgramWindows;
    return port;
}

} // namespace

void StartDisplay() {
    DisplayState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.started) {
        return;
    }
    state.started = true;
    kernel::AtShutdown(kernel::ShutdownStage::Windows, StopDisplay);

    const std::string& setting = GetHostSettings().display;
    if (!IsKnownBackend(setting)) {
        std::fprintf(stderr,
                     "forkline: FORKLINE_DISPLAY=%s is neither sdl nor headless; "
                     "the screen is headless\n",
                     setting.c_str());
    }
    if (ChooseBackend(setting, HostHasDisplay()) != BackendKind::Sdl) {
        return;
    }
    std::string error;
    state.window =
        SdlScreen::Open(WindowSystemPort(), ScreenScale(std::getenv("FORKLINE_SCALE")), error);
    if (state.window == nullptr) {
        std::fprintf(stderr, "forkline: %s; the screen is headless\n", error.c_str());
    }
}

void StopDisplay() {
    std::unique_ptr<SdlScreen> window;
    {
        DisplayState& state = State();
        std::lock_guard lock(state.mutex);
        window = std::move(state.window);
    }
    window.reset(); // outside the lock: its threads may be delivering input
}

std::string DisplayBackendName() {
    DisplayState& state = State();
    std::lock_guard lock(state.mutex);
    return state.window != nullptr ? "sdl" : "headless";
}

bool CurrentWindowInfo(WindowInfo& info) {
    DisplayState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.window == nullptr) {
        return false;
    }
    info.width = state.window->WindowWidth();
    info.height = state.window->WindowHeight();
    info.sdlWindowId = state.window->WindowId();
    return true;
}

} // namespace platform::display
