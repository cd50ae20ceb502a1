// What the VNC display serves and how: read from the host settings by the platform, handed
// to the VNC module.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "display/vnc_address.h"
#include "display/web/web_content.h"

namespace platform::display {

struct VncOptions {
    VncAddress address;
    std::string password; // empty: viewers need none
    // Where the web page is served (FORKLINE_WEB); none when it is not.
    std::optional<VncAddress> web;
    std::string webClientFolder = web::DebianClientFolder;
    // The platform's debug output, for what the VNC library says.
    std::function<void(const std::string&)> debugLine;
};

} // namespace platform::display
