#include "display/backend_choice.h"

#include <cstdio>

#include "kernel/number_text.h"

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
    int scale = DefaultScale;
    const NumberCheck check = ParseNumber(std::string_view(setting), 1, LargestScale, scale);
    if (check != NumberCheck::Valid) {
        fprintf(stderr, "forkline: FORKLINE_SCALE=%s: %s; using %d\n", setting,
                NumberProblem(check, setting, 1, LargestScale).c_str(), DefaultScale);
        return DefaultScale;
    }
    return scale;
}

} // namespace platform::display
