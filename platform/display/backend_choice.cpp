#include "display/backend_choice.h"

#include <algorithm>
#include <cstdlib>

namespace platform::display {

namespace {

constexpr int DefaultScale = 2;
constexpr int LargestScale = 8;

} // namespace

bool IsKnownBackend(const std::string& setting, const std::vector<std::string>& known) {
    return setting.empty() || std::find(known.begin(), known.end(), setting) != known.end();
}

std::string ChooseBackend(const std::string& setting, bool hostHasDisplay,
                          const std::vector<std::string>& known) {
    if (setting.empty()) {
        return hostHasDisplay ? "sdl" : "headless";
    }
    return IsKnownBackend(setting, known) ? setting : "headless";
}

int ScreenScale(const char* setting) {
    if (setting == nullptr || *setting == '\0') {
        return DefaultScale;
    }
    char* end = nullptr;
    const long scale = std::strtol(setting, &end, 10);
    if (*end != '\0' || scale < 1 || scale > LargestScale) {
        return DefaultScale;
    }
    return static_cast<int>(scale);
}

} // namespace platform::display
