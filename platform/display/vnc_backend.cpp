// The screen served to VNC viewers and, with FORKLINE_WEB, to web browsers, as a display back
// end. The settings come from FORKLINE_VNC, FORKLINE_VNC_PASSWORD_FILE and FORKLINE_WEB; a
// screen that other machines could reach is served only behind a password. The serving
// itself is the VNC module's (display/vnc/), loaded only when this back end is chosen.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <windows.h>

#include "display/backend_module.h"
#include "display/display_backend.h"
#include "display/vnc/vnc_module.h"
#include "display/vnc_password.h"
#include "kernel/host_settings.h"
#include "kernel/utf.h"

namespace platform::display {

namespace {

std::string NeedsPassword(const std::string& setting) {
    return setting + " can be reached from other machines: name a password file in "
                     "FORKLINE_VNC_PASSWORD_FILE, or listen on 127.0.0.1";
}

bool ReadWebOptions(const HostSettings& settings, VncOptions& options, std::string& error) {
    if (settings.webAddress.empty()) {
        return true;
    }
    VncAddress web;
    if (!ParseWebAddress(settings.webAddress, web, error)) {
        return false;
    }
    if (!web.loopback && settings.vncPasswordFile.empty()) {
        error = NeedsPassword("FORKLINE_WEB=" + settings.webAddress);
        return false;
    }
    const std::string client = options.webClientFolder + "/" + web::ClientEntryFile;
    if (access(client.c_str(), R_OK) != 0) {
        error = "FORKLINE_WEB=" + settings.webAddress + ": the browser's VNC client " + client +
                " is missing (it comes with Debian's package novnc)";
        return false;
    }
    options.web = web;
    return true;
}

// Every failure here is a refusal: a user who asked for the screen over the network would
// otherwise get a program that runs and shows nothing.
bool ReadOptions(VncOptions& options, std::string& error) {
    const HostSettings& settings = GetHostSettings();
    if (!ParseVncAddress(settings.vncAddress, options.address, error)) {
        return false;
    }
    if (settings.vncPasswordFile.empty() && !options.address.loopback) {
        error = NeedsPassword("FORKLINE_VNC=" + settings.vncAddress);
        return false;
    }
    if (!ReadWebOptions(settings, options, error)) {
        return false;
    }
    if (settings.vncPasswordFile.empty()) {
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

void DebugLine(const std::string& line) {
    OutputDebugStringW(Utf8ToUtf16(line + "\n").c_str());
}

void SayWhereServed(const VncOptions& options) {
    const char* withPassword = options.password.empty() ? "" : ", with a password";
    std::fprintf(stderr, "forkline: serving the screen to VNC viewers on %s%s\n",
                 DescribeVncAddress(options.address).c_str(), withPassword);
    if (options.web) {
        std::fprintf(stderr, "forkline: serving the screen as a web page on http://%s/%s\n",
                     DescribeVncAddress(*options.web).c_str(), withPassword);
    }
}

std::unique_ptr<DisplayBackend> OpenVnc(ScreenPort port, BackendFailure& failure) {
    failure.refused = true;
    VncOptions options;
    options.debugLine = DebugLine;
    std::unique_ptr<DisplayBackend> backend;
    if (ReadOptions(options, failure.reason)) {
        const VncModule* module =
            LoadBackendTable<VncModule>(VncModuleName, VncModuleTable, failure.reason);
        if (module != nullptr) {
            backend = module->open(std::move(port), options, failure.reason);
        }
    }
    if (backend != nullptr) {
        SayWhereServed(options);
    }
    std::fill(options.password.begin(), options.password.end(), '\0');
    return backend;
}

[[maybe_unused]] const bool registered = RegisterBackend({"vnc", OpenVnc});

} // namespace

} // namespace platform::display
