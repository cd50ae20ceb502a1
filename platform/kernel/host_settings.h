// The host's settings for the emulated device, read once from the environment on first use.
#pragma once

#include <string>

namespace platform {

struct HostSettings {
    std::string rootFolder;    // FORKLINE_ROOT: the device's "\" on the host
    std::string runtimeFolder; // FORKLINE_RUNTIME: per-user, mode 0700, created on first use
    std::string ports;         // FORKLINE_PORTS, verbatim; portsGiven tells unset from empty
    bool portsGiven = false;
    std::string display;   // FORKLINE_DISPLAY: "sdl" or "headless" ("" when unset)
    int screenWidth = 240; // FORKLINE_SCREEN
    int screenHeight = 320;
    // FORKLINE_PORT_GROUP: a group whose members may open the published ports too ("" when
    // the ports are the user's alone).
    std::string portGroup;
    // FORKLINE_TCP and FORKLINE_UDP, verbatim: the ports also served on the network.
    std::string tcpPorts;
    std::string udpPorts;
};

// Read on first call; a folder that cannot be created is reported on standard error once.
const HostSettings& GetHostSettings();

} // namespace platform
