// The entry of the SDL window's module (display/sdl.so): the screen in a window on the host
// desktop, as a display back end.
#pragma once

#include <memory>
#include <string>

#include "display/display_backend.h"

namespace platform::display {

struct SdlModule {
    // Null, with `error` set, when SDL cannot open the host's display.
    std::unique_ptr<DisplayBackend> (*open)(ScreenPort port, int scale, std::string& error);
};

inline constexpr char SdlModuleName[] = "sdl";
inline constexpr char SdlModuleTable[] = "ForklineSdlModule";

} // namespace platform::display
