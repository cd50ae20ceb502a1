// The screen in a window on the host desktop (display/sdl_screen.*), as a display back end.
#include <cstdlib>
#include <mutex>

#include "display/backend_choice.h"
#include "display/display_backend.h"
#include "display/sdl_screen.h"
#include "display/sdl_test_hook.h"
#include "kernel/entry_guard.h"

namespace platform::display {

namespace {

// The open window, for the test hook that pushes SDL events at it.
std::mutex openWindowMutex;
// Borrowed from the SdlBackend that owns the window, so it is read and written only with
// openWindowMutex held.
SdlScreen* openWindow = nullptr;

class SdlBackend : public DisplayBackend {
public:
    explicit SdlBackend(std::unique_ptr<SdlScreen> window) : window_(std::move(window)) {
        std::lock_guard lock(openWindowMutex);
        openWindow = window_.get();
    }
    ~SdlBackend() override {
        {
            // The pointer is cleared before the window goes: a hook call already holding the lock
            // finishes with a live window, and a later one gets 0.
            std::lock_guard lock(openWindowMutex);
            openWindow = nullptr;
        }
        // Reset outside the lock, because closing the window joins its event thread and the hook
        // need not wait for that.
        window_.reset();
    }

    bool WindowSize(int& width, int& height) const override {
        width = window_->WindowWidth();
        height = window_->WindowHeight();
        return true;
    }

private:
    std::unique_ptr<SdlScreen> window_;
};

std::unique_ptr<DisplayBackend> OpenSdl(ScreenPort port, BackendFailure& failure) {
    std::unique_ptr<SdlScreen> window = SdlScreen::Open(
        std::move(port), ScreenScale(std::getenv("FORKLINE_SCALE")), failure.reason);
    if (window == nullptr) {
        return nullptr;
    }
    return std::make_unique<SdlBackend>(std::move(window));
}

// Nothing reads the flag; its initialiser is there for the side effect of registering the back end
// at program start.
[[maybe_unused]] const bool registered = RegisterBackend({"sdl", OpenSdl});

} // namespace

} // namespace platform::display

extern "C" uint32_t HostSdlWindowIdForTests(void) try {
    std::lock_guard lock(platform::display::openWindowMutex);
    // The lock stays held through WindowId(), so the destructor cannot free the window between the
    // null test and the call.
    return platform::display::openWindow != nullptr ? platform::display::openWindow->WindowId() : 0;
} catch (...) {
    return platform::kernel::FailedCall<uint32_t>(0);
}
