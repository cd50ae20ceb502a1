#include "kernel/host_settings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "kernel/port_group.h"
#include "kernel/runtime_folder.h"

namespace platform {
namespace {

std::string Environment(const char* name) {
    const char* value = getenv(name);
    return value != nullptr ? value : "";
}

std::string DefaultRootFolder() {
    std::string data = Environment("XDG_DATA_HOME");
    if (data.empty()) {
        std::string home = Environment("HOME");
        data = (home.empty() ? std::string("/tmp") : home) + "/.local/share";
    }
    return data + "/forkline/device";
}

void CreateFolder(const std::string& path, const char* what) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        fprintf(stderr, "forkline: cannot create the %s folder %s: %s\n", what, path.c_str(),
                error.message().c_str());
    }
}

// FORKLINE_PORT_GROUP and FORKLINE_RUNTIME: where the published ports live and who may reach
// them. A group that does not exist, or a folder that is not ours alone, stops the device.
void ReadRuntimeSettings(HostSettings& settings) {
    const std::string group = Environment("FORKLINE_PORT_GROUP");
    if (!group.empty()) {
        std::string problem;
        settings.portGroup = kernel::ParsePortGroup(group, problem);
        if (!settings.portGroup) {
            settings.refusal = "FORKLINE_PORT_GROUP=" + group + " " + problem;
        }
    }
    kernel::RuntimeFolderPlace place{Environment("FORKLINE_RUNTIME"), false};
    if (place.path.empty()) {
        place = kernel::DefaultRuntimeFolder();
    }
    settings.runtimeFolder = place.path;
    std::string problem = kernel::PrepareRuntimeFolder(place, settings.portGroup);
    if (settings.refusal.empty()) {
        settings.refusal = problem;
    }
}

void ParseScreen(const std::string& text, HostSettings& settings) {
    int width = 0;
    int height = 0;
    char trailing = 0;
    if (sscanf(text.c_str(), "%dx%d%c", &width, &height, &trailing) == 2 && width > 0 &&
        height > 0 && width <= 4096 && height <= 4096) {
        settings.screenWidth = width;
        settings.screenHeight = height;
    } else {
        fprintf(stderr, "forkline: FORKLINE_SCREEN=%s is not WxH; using 240x320\n", text.c_str());
    }
}

// Parsed by the VNC display when it starts, so a mistake there is reported as its refusal.
void ReadVncSettings(HostSettings& settings) {
    settings.vncAddress = Environment("FORKLINE_VNC");
    settings.vncPasswordFile = Environment("FORKLINE_VNC_PASSWORD_FILE");
}

void ReadNetworkSettings(HostSettings& settings) {
    settings.tcpPorts = Environment("FORKLINE_TCP");
    settings.udpPorts = Environment("FORKLINE_UDP");
}

HostSettings ReadHostSettings() {
    HostSettings settings;
    settings.rootFolder = Environment("FORKLINE_ROOT");
    if (settings.rootFolder.empty()) {
        settings.rootFolder = DefaultRootFolder();
    }
    settings.portsGiven = getenv("FORKLINE_PORTS") != nullptr;
    settings.ports = Environment("FORKLINE_PORTS");
    settings.display = Environment("FORKLINE_DISPLAY");
    ReadNetworkSettings(settings);
    std::string screen = Environment("FORKLINE_SCREEN");
    if (!screen.empty()) {
        ParseScreen(screen, settings);
    }
    ReadVncSettings(settings);
    CreateFolder(settings.rootFolder, "device root");
    ReadRuntimeSettings(settings);
    return settings;
}

} // namespace

const HostSettings& GetHostSettings() {
    static const HostSettings settings = ReadHostSettings();
    return settings;
}

} // namespace platform
