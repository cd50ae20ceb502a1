// What the VNC display serves and how: read from the host settings by the platform, handed
// to the VNC module.
#pragma once

#include <string>

#include "display/vnc_address.h"

namespace platform::display {

struct VncOptions {
    VncAddress address;
    std::string password; // empty: viewers need none
};

} // namespace platform::display
