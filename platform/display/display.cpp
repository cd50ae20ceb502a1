#include "display/display.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "display/backend_choice.h"
#include "display/display_backend.h"
#include "kernel/host_settings.h"
#include "kernel/shutdown.h"
#include "user/close_request.h"
#include "user/screen_model.h"

namespace platform::display {

namespace {

struct DisplayState {
    std::mutex mutex;
    bool started = false;
    std::string name = "headless";
    std::unique_ptr<DisplayBackend> backend;
};

// Allocated once and never deleted, so the mutex outlives the destruction of static objects at
// exit.
DisplayState& State() {
    static DisplayState* const state = new DisplayState; // used from exit handlers too
    return *state;
}

bool HostHasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as no display.
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

// These callbacks are all that a back end receives of the window system: it pulls pictures through
// `render`, follows changes through `generation` and `waitForChange`, and sends input back through
// the others.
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

// Opens the chosen back end; on failure says why, and the screen is headless unless the back
// end refused outright.
bool OpenBackend(DisplayState& state, const std::string& name) {
    const std::optional<BackendEntry> entry = FindBackend(name);
    // A name without a registered entry is not an error: nothing opens and the state stays
    // headless.
    if (!entry) {
        return true;
    }
    BackendFailure failure;
    state.backend = entry->open(WindowSystemPort(), failure);
    if (state.backend != nullptr) {
        // The name changes only after a successful open, so DisplayBackendName never reports a
        // back end that failed to start.
        state.name = name;
        return true;
    }
    if (failure.refused) {
        std::fprintf(stderr, "forkline: %s\n", failure.reason.c_str());
        return false;
    }
    std::fprintf(stderr, "forkline: %s; the screen is headless\n", failure.reason.c_str());
    return true;
}

std::string KnownNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        // The separator goes before every name but the first: "a" and "b" give "a, b".
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

} // namespace

bool StartDisplay() {
    DisplayState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.started) {
        return true;
    }
    state.started = true;
    kernel::AtShutdown(kernel::ShutdownStage::Windows, StopDisplay);

    const std::string& setting = GetHostSettings().display;
    const std::vector<std::string> known = BackendNames();
    if (!IsKnownBackend(setting, known)) {
        std::fprintf(stderr,
                     "forkline: FORKLINE_DISPLAY=%s is not one of %s; the screen is headless\n",
                     setting.c_str(), KnownNames(known).c_str());
    }
    const std::string chosen = ChooseBackend(setting, HostHasDisplay(), known);
    const std::string& web = GetHostSettings().webAddress;
    if (!web.empty() && chosen != "vnc") {
        // The page carries the VNC display's screen; without it there is nothing to serve.
        std::fprintf(stderr,
                     "forkline: FORKLINE_WEB=%s serves the screen of the VNC display: set "
                     "FORKLINE_DISPLAY=vnc too\n",
                     web.c_str());
        return false;
    }
    return OpenBackend(state, chosen);
}

void StopDisplay() {
    std::unique_ptr<DisplayBackend> backend;
    {
        DisplayState& state = State();
        std::lock_guard lock(state.mutex);
        // Moving the pointer out leaves null in the state, so a second call has nothing to destroy
        // and CurrentWindowSize returns false from here on.
        backend = std::move(state.backend);
        state.name = "headless";
    }
    backend.reset(); // outside the lock: its threads may be delivering input
}

std::string DisplayBackendName() {
    DisplayState& state = State();
    std::lock_guard lock(state.mutex);
    return state.name;
}

bool CurrentWindowSize(int& width, int& height) {
    DisplayState& state = State();
    std::lock_guard lock(state.mutex);
    // The lock is held during the call, so StopDisplay can't take the back end away and destroy it
    // meanwhile.
    return state.backend != nullptr && state.backend->WindowSize(width, height);
}

uint32_t CurrentWindowIdForTests() {
    DisplayState& state = State();
    std::lock_guard lock(state.mutex);
    return state.backend != nullptr ? state.backend->WindowIdForTests() : 0;
}

} // namespace platform::display
