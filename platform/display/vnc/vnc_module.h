// The entry of the VNC module (display/vnc.so): the screen served to VNC viewers and, when
// asked, to web browsers, as a display back end.
#pragma once

#include <memory>
#include <string>

#include "display/display_backend.h"
#include "display/vnc/vnc_options.h"

namespace platform::display {

struct VncModule {
    // Listens where `options` say. Null, with `error` set, when an address cannot be served
    // (in use, not this machine's).
    std::unique_ptr<DisplayBackend> (*open)(ScreenPort port, const VncOptions& options,
                                            std::string& error);
};

inline constexpr char VncModuleName[] = "vnc";
inline constexpr char VncModuleTable[] = "ForklineVncModule";

} // namespace platform::display
