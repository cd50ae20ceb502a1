/*
 * Turns the display settings into values that can be used as they are: a back end name and a
 * whole-number scale. Bad input is never an error here, as it falls back to "headless" or to the
 * default scale.
 */
#include "display/backend_choice.h"

#include <algorithm>
#include <cstdio>

#include "kernel/number_text.h"

namespace platform::display {

namespace {

constexpr int DefaultScale = 2;
constexpr int LargestScale = 8;

} // namespace

bool IsKnownBackend(const std::string& setting, const std::vector<std::string>& known) {
    // An empty setting counts as known, so unset is not mistaken for a wrong name.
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
    int scale = DefaultScale;
    // "3" gives 3; "9" is above LargestScale, so a message goes to stderr and the result is 2.
    const NumberCheck check = ParseNumber(std::string_view(setting), 1, LargestScale, scale);
    if (check != NumberCheck::Valid) {
        fprintf(stderr, "forkline: FORKLINE_SCALE=%s: %s; using %d\n", setting,
                NumberProblem(check, setting, 1, LargestScale).c_str(), DefaultScale);
        return DefaultScale;
    }
    return scale;
}

} // namespace platform::display
