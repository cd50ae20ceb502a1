// The screen served to VNC viewers, as a display back end. The settings come from
// FORKLINE_VNC and FORKLINE_VNC_PASSWORD_FILE; a screen that other machines could reach is
// served only behind a password. The serving itself is the VNC module's (display/vnc/),
// loaded only when this back end is chosen.
#include <algorithm>
#include <cstdio>

#include "display/backend_module.h"
#include "display/display_backend.h"
#include "display/vnc/vnc_module.h"
#include "display/vnc_password.h"
#include "kernel/host_settings.h"

namespace platform::display {

namespace {

// Every failure here is a refusal: a user who asked for the screen over the network would
// otherwise get a program that runs and shows nothing.
bool ReadOptions(VncOptions& options, std::string& error) {
    const HostSettings& settings = GetHostSettings();
    if (!ParseVncAddress(settings.vncAddress, options.address, error)) {
        return false;
    }
    if (settings.vncPasswordFile.empty()) {
        if (!options.address.loopback) {
            error = "FORKLINE_VNC=" + settings.vncAddress +
                    " can be reached from other machines: name a password file in "
                    "FORKLINE_VNC_PASSWORD_FILE, or listen on 127.0.0.1";
            return false;
        }
        return true;
    }
    if (!ReadVncPassword(settings.vncPasswordFile, options.password, error)) {
        return false;
    }
    if (options.password.size() > VncPasswordSignificantLength) {
        std::fprintf(stderr,
                     "forkline: VNC viewers are asked only for the first %zu characters of the "
                     "password\n",
                     VncPasswordSignificantLength);
    }
    return true;
}

std::unique_ptr<DisplayBackend> OpenVnc(ScreenPort port, BackendFailure& failure) {
    failure.refused = true;
    VncOptions options;
    if (!ReadOptions(options, failure.reason)) {
        return nullptr;
    }
    const VncModule* module =
        LoadBackendTable<VncModule>(VncModuleName, VncModuleTable, failure.reason);
    if (module == nullptr) {
        return nullptr;
    }
    const bool withPassword = !options.password.empty();
    std::unique_ptr<DisplayBackend> backend =
        module->open(std::move(port), options, failure.reason);
    std::fill(options.password.begin(), options.password.end(), '\0');
    if (backend == nullptr) {
        return nullptr;
    }
    std::fprintf(stderr, "forkline: serving the screen to VNC viewers on %s%s\n",
                 DescribeVncAddress(options.address).c_str(),
                 withPassword ? ", with a password" : "");
    return backend;
}

[[maybe_unused]] const bool registered = RegisterBackend({"vnc", OpenVnc});

} // namespace

} // namespace platform::display
