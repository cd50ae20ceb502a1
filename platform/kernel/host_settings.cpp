#include "kernel/host_settings.h"

#include <cstdio>
#include <cstdlib>

#include "kernel/input_wait.h"
#include "kernel/number_text.h"
#include "kernel/port_group.h"
#include "kernel/root_folder.h"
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

// The smallest screens on which the device's program layouts still show whole, measured
// from those layouts with the device font: a screen taller than wide gets the portrait
// layouts, a wider one the landscape layouts, a square one a mixture.
struct ScreenMinimum {
    const char* shape;
    int width;
    int height;
};
constexpr ScreenMinimum PortraitMinimum{"portrait", 225, 250};
constexpr ScreenMinimum LandscapeMinimum{"landscape", 291, 220};
constexpr ScreenMinimum SquareMinimum{"square", 220, 220};

const ScreenMinimum& MinimumFor(int width, int height) {
    if (height > width) {
        return PortraitMinimum;
    }
    return width > height ? LandscapeMinimum : SquareMinimum;
}

std::string SizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

void ParseScreen(const std::string& text, HostSettings& settings) {
    std::string problem;
    if (!ParseScreenSetting(text, settings.screenWidth, settings.screenHeight, problem)) {
        fprintf(stderr, "forkline: FORKLINE_SCREEN=%s %s; using %s\n", text.c_str(),
                problem.c_str(), SizeText(settings.screenWidth, settings.screenHeight).c_str());
    }
}

// Parsed by the VNC display when it starts, so a mistake there is reported as its refusal
// (FORKLINE_WEB's too: the web page is the VNC display's).
void ReadVncSettings(HostSettings& settings) {
    settings.vncAddress = Environment("FORKLINE_VNC");
    settings.vncPasswordFile = Environment("FORKLINE_VNC_PASSWORD_FILE");
    settings.webAddress = Environment("FORKLINE_WEB");
}

void ReadNetworkSettings(HostSettings& settings) {
    settings.tcpPorts = Environment("FORKLINE_TCP");
    settings.udpPorts = Environment("FORKLINE_UDP");
    settings.mqttPorts = Environment("FORKLINE_MQTT");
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
    ReadRuntimeSettings(settings);
    const std::string rootProblem = kernel::PrepareRootFolder(settings.rootFolder);
    if (settings.refusal.empty()) {
        settings.refusal = rootProblem;
    }
    // The built-in ports read the setting themselves; a value they cannot take stops the
    // device rather than being waited for in a way nobody asked.
    if (settings.refusal.empty()) {
        settings.refusal = kernel::InputWaitRefusal();
    }
    return settings;
}

} // namespace

bool ParseScreenSetting(std::string_view text, int& width, int& height, std::string& problem) {
    const size_t separator = text.find('x');
    if (separator == std::string_view::npos) {
        problem = "is not WxH";
        return false;
    }
    int parsed[2] = {0, 0};
    const std::string_view sides[2] = {text.substr(0, separator), text.substr(separator + 1)};
    for (int side = 0; side < 2; ++side) {
        const NumberCheck check = ParseNumber(sides[side], 1, LargestScreenSide, parsed[side]);
        if (check != NumberCheck::Valid) {
            problem = "is not WxH with sides up to " + std::to_string(LargestScreenSide) + ": " +
                      NumberProblem(check, sides[side], 1, LargestScreenSide);
            return false;
        }
    }
    const ScreenMinimum& minimum = MinimumFor(parsed[0], parsed[1]);
    if (parsed[0] < minimum.width || parsed[1] < minimum.height) {
        problem = "is too small: a " + std::string(minimum.shape) + " screen needs at least " +
                  SizeText(minimum.width, minimum.height);
        return false;
    }
    width = parsed[0];
    height = parsed[1];
    return true;
}

const HostSettings& GetHostSettings() {
    // Never destroyed: the shutdown at exit still saves into the root after static objects
    // have gone.
    static const HostSettings* const settings = new HostSettings(ReadHostSettings());
    return *settings;
}

} // namespace platform
