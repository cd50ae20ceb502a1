// What the VNC display serves and how: read from the host settings by the platform, handed
// to the VNC module.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "display/vnc_address.h"
#include "display/web/web_content.h"

namespace platform::display {

// How many viewers the door lets in, and how long it waits for them.
struct DoorLimits {
    int viewers = 16;    // watching at once, browsers and VNC viewers together
    int handshakes = 32; // viewers let in that have not come through their handshake yet
    int arrivals = 64;   // connections whose first words are awaited, or loading the page
    // Time for the VNC library to see what a new connection is: a viewer sends nothing
    // before the server does, a browser's request comes at once.
    std::chrono::milliseconds firstWords{150};
    std::chrono::milliseconds handshake{10000}; // a program answers the handshake at once
    std::chrono::milliseconds password{60000};  // a person may be typing the password
};

struct VncOptions {
    VncAddress address;
    std::string password; // empty: viewers need none
    // Where the web page is served (FORKLINE_WEB); none when it is not.
    std::optional<VncAddress> web;
    std::string webClientFolder = web::DebianClientFolder;
    // The platform's debug output, for what the VNC library says.
    std::function<void(const std::string&)> debugLine;
    DoorLimits limits;
};

} // namespace platform::display
