/*
 * Reads from the environment how long a lost input may be waited for, and writes the lines that
 * tell the user of its loss, its return or the giving up. Nothing is kept between calls: the
 * waiting is the caller's, which passes the bound back in.
 */
#include "ports/mqttsource/lost_input.h"

#include <cstdio>
#include <cstdlib>

#include "kernel/number_text.h"

namespace platform::ports {
namespace {

// A day is more than any unattended wait is meant to be, and far from overflowing a clock.
constexpr int LongestWaitSeconds = 7 * 24 * 3600;

} // namespace

std::optional<std::chrono::seconds> LostInputWait() {
    const char* text = getenv("FORKLINE_INPUT_WAIT");
    int seconds = 0;
    // An unset or empty variable, and text that ParseNumber does not accept with the bounds 0 and
    // 604800, all mean no bound, whereas "0" gives a wait of zero seconds.
    if (text == nullptr || *text == '\0' ||
        ParseNumber(std::string_view(text), 0, LongestWaitSeconds, seconds) != NumberCheck::Valid) {
        return std::nullopt;
    }
    return std::chrono::seconds(seconds);
}

void SayInputLost(const std::string& port, const std::string& device, const std::string& why,
                  std::optional<std::chrono::seconds> wait) {
    const std::string bound = wait ? " for " + std::to_string(wait->count()) + " s" : "";
    fprintf(stderr, "forkline: %s: %s is gone (%s); waiting for it%s\n", port.c_str(),
            device.c_str(), why.c_str(), bound.c_str());
}

void SayInputBack(const std::string& port, const std::string& device) {
    fprintf(stderr, "forkline: %s: %s is back\n", port.c_str(), device.c_str());
}

void SayInputGivenUp(const std::string& port, const std::string& device,
                     std::chrono::seconds waited) {
    fprintf(stderr, "forkline: %s: %s did not come back within %lld s\n", port.c_str(),
            device.c_str(), static_cast<long long>(waited.count()));
}

} // namespace platform::ports
