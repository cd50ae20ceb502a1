#include "display/backend_choice.h"

#include <cstdlib>

namespace platform::display {

namespace {

constexpr int DefaultScale = 2;
constexpr int LargestScale = 8;

} // namespace

bool IsKnownBackend(const std::string& setting) {
    return setting.empty() || setting == "sdl" || setting == "headless";
}

BackendKind ChooseBackend(const std::string& setting, bool hostHasDisplay) {
    if (setting == "sdl") {
        return BackendKind::Sdl;
    }
    if (setting.empty() && hostHasDisplay) {
        return BackendKind::Sdl;
    }
    return BackendKind::Headless;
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
