// The host's settings for the emulated device, read once from the environment on first use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct HostSettings {
    std::string rootFolder;    // FORKLINE_ROOT: the device's "\" on the host
    std::string runtimeFolder; // FORKLINE_RUNTIME: per-user, mode 0700 (0710 with portGroup)
    std::string ports;         // FORKLINE_PORTS, verbatim; portsGiven tells unset from empty
    bool portsGiven = false;
    std::string display;   // FORKLINE_DISPLAY: "sdl" or "headless" ("" when unset)
    int screenWidth = 240; // FORKLINE_SCREEN
    int screenHeight = 320;
    std::string vncAddress;      // FORKLINE_VNC, verbatim: where the VNC display listens
    std::string vncPasswordFile; // FORKLINE_VNC_PASSWORD_FILE: the VNC display's password
    std::string webAddress;      // FORKLINE_WEB, verbatim: where the web page is served ("": not)
    // FORKLINE_PORT_GROUP: the group (id) whose members may open the published ports: each
    // pty then belongs to it with mode 0660. Unset: the ports are private.
    std::optional<uint32_t> portGroup;
    // Why the device must not come up with these settings (an unknown port group, a runtime
    // folder or a device root that is not ours alone), one line without the program's name;
    // empty when it may.
    std::string refusal;
    // FORKLINE_TCP and FORKLINE_UDP, verbatim: the ports also served on the network.
    std::string tcpPorts;
    std::string udpPorts;
    // FORKLINE_MQTT, verbatim: the ports also published to a broker.
    std::string mqttPorts;
};

// The largest screen side FORKLINE_SCREEN takes, in pixels.
constexpr int LargestScreenSide = 2048;

// FORKLINE_SCREEN's "WxH": whole numbers up to LargestScreenSide, and no smaller than the
// device's layouts need for the screen's shape. False with `problem` saying why (a phrase
// that follows the setting); `width` and `height` are set only on success.
bool ParseScreenSetting(std::string_view text, int& width, int& height, std::string& problem);

// Read on first call; a runtime folder or a root folder that cannot be used is the refusal.
const HostSettings& GetHostSettings();

} // namespace platform
