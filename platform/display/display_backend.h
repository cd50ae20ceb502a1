// One interface for every way of showing the device screen on the host. Each back end lives
// in a file of its own that registers it under its FORKLINE_DISPLAY name when the platform
// loads, so a new back end is that file and one build line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/screen_port.h"

namespace platform::display {

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default; // stops showing the screen and ends the threads
    // The host window's size in host pixels; false for a back end without a window.
    virtual bool WindowSize(int& width, int& height) const { return false; }
    // The SDL id of the host window, for tests that push window events at it; 0 for none.
    virtual uint32_t WindowIdForTests() const { return 0; }
};

// Why a back end did not start. A back end that is merely unavailable (no host display)
// leaves the screen headless; a refusal (a setting that would expose the screen unsafely, an
// address that cannot be served) ends the program's start.
struct BackendFailure {
    std::string reason;
    bool refused = false;
};

struct BackendEntry {
    const char* name;
    // Null, with `failure` filled in, when the back end cannot show the screen.
    std::unique_ptr<DisplayBackend> (*open)(ScreenPort port, BackendFailure& failure);
};

// Called once per back end, from the initialiser of a namespace-scope constant in its file.
bool RegisterBackend(BackendEntry entry);
std::optional<BackendEntry> FindBackend(const std::string& name);
std::vector<std::string> BackendNames();

} // namespace platform::display
