// No host window: the screen exists only as the window system's state, which the renderer
// draws on demand (screenshots, automation).
#include "display/display_backend.h"

namespace platform::display {

namespace {

class HeadlessScreen : public DisplayBackend {};

std::unique_ptr<DisplayBackend> OpenHeadless(ScreenPort, BackendFailure&) {
    return std::make_unique<HeadlessScreen>();
}

[[maybe_unused]] const bool registered = RegisterBackend({"headless", OpenHeadless});

} // namespace

} // namespace platform::display
