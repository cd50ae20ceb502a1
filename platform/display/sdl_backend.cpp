// The screen in a window on the host desktop, as a display back end. The window itself is in
// the SDL module (display/sdl/), loaded only when this back end is chosen.
#include <cstdlib>

#include "display/backend_choice.h"
#include "display/backend_module.h"
#include "display/display.h"
#include "display/display_backend.h"
#include "display/sdl/sdl_module.h"
#include "display/sdl_test_hook.h"
#include "kernel/entry_guard.h"

namespace platform::display {

namespace {

std::unique_ptr<DisplayBackend> OpenSdl(ScreenPort port, BackendFailure& failure) {
    const SdlModule* module =
        LoadBackendTable<SdlModule>(SdlModuleName, SdlModuleTable, failure.reason);
    if (module == nullptr) {
        return nullptr;
    }
    return module->open(std::move(port), ScreenScale(std::getenv("FORKLINE_SCALE")),
                        failure.reason);
}

// Nothing reads the flag; its initialiser is there for the side effect of registering the back end
// at program start.
[[maybe_unused]] const bool registered = RegisterBackend({"sdl", OpenSdl});

} // namespace

} // namespace platform::display

extern "C" uint32_t HostSdlWindowIdForTests(void) try {
    return platform::display::CurrentWindowIdForTests();
} catch (...) {
    return platform::kernel::FailedCall<uint32_t>(0);
}
