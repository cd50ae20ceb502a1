#include "kernel/host_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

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

std::string DefaultRuntimeFolder() {
    std::string runtime = Environment("XDG_RUNTIME_DIR");
    if (!runtime.empty()) {
        return runtime + "/forkline";
    }
    return (std::filesystem::temp_directory_path() / ("forkline-" + std::to_string(getuid())))
        .string();
}

void CreateFolder(const std::string& path, const char* what) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        fprintf(stderr, "forkline: cannot create the %s folder %s: %s\n", what, path.c_str(),
                error.message().c_str());
    }
}

// The runtime folder holds sockets and published ports: it must be ours alone.
void SecureRuntimeFolder(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        return;
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != getuid()) {
        fprintf(stderr, "forkline: the runtime folder %s is not a folder of this user\n",
                path.c_str());
        return;
    }
    if ((status.st_mode & 0777) != 0700 && chmod(path.c_str(), 0700) != 0) {
        fprintf(stderr, "forkline: cannot make the runtime folder %s private\n", path.c_str());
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

void ReadPortGroup(HostSettings& settings) {
    settings.portGroup = Environment("FORKLINE_PORT_GROUP");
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
    settings.runtimeFolder = Environment("FORKLINE_RUNTIME");
    if (settings.runtimeFolder.empty()) {
        settings.runtimeFolder = DefaultRuntimeFolder();
    }
    settings.portsGiven = getenv("FORKLINE_PORTS") != nullptr;
    settings.ports = Environment("FORKLINE_PORTS");
    settings.display = Environment("FORKLINE_DISPLAY");
    ReadNetworkSettings(settings);
    std::string screen = Environment("FORKLINE_SCREEN");
    if (!screen.empty()) {
        ParseScreen(screen, settings);
    }
    ReadPortGroup(settings);
    CreateFolder(settings.rootFolder, "device root");
    CreateFolder(settings.runtimeFolder, "runtime");
    SecureRuntimeFolder(settings.runtimeFolder);
    return settings;
}

} // namespace

const HostSettings& GetHostSettings() {
    static const HostSettings settings = ReadHostSettings();
    return settings;
}

} // namespace platform
