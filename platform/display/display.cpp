#include "display/display.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <windows.h>

#include "display/backend_choice.h"
#include "display/sdl_screen.h"
#include "kernel/host_settings.h"
#include "kernel/shutdown.h"
#include "user/close_request.h"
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

ScreenPort WindowSystemPort() {
    ScreenPort port;
    port.render = RenderCurrentScreen;
    port.generation = user::ScreenGeneration;
    port.waitForChange = user::WaitForScreenChange;
    port.stylus = user::InjectStylus;
    port.key = user::InjectKey;
    port.text = user::InjectText;
    port.closeRequested = [] { user::RequestProgramClose(); };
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
