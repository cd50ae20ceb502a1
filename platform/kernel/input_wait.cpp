/*
 * Turns the environment's text into a wait or into a refusal line. The setting and the refusal
 * both read the variable afresh and share one parser, so a value that is refused is the same one
 * that falls back to the default.
 */
#include "kernel/input_wait.h"

#include <cstdlib>

#include "kernel/number_text.h"

namespace platform::kernel {
namespace {

// The view points into the environment's own storage, so it must not be kept across a change of
// the variable.
std::string_view SettingText() {
    const char* value = getenv(InputWaitVariable);
    return value != nullptr ? value : "";
}

} // namespace

std::optional<InputWait> ParseInputWait(std::string_view text, std::string& problem) {
    uint32_t seconds = 0;
    const NumberCheck check = ParseNumber(text, 0u, LongestInputWait, seconds);
    if (check != NumberCheck::Valid) {
        problem = "is not a number of seconds: " + NumberProblem(check, text, 0u, LongestInputWait);
        return std::nullopt;
    }
    return InputWait{false, std::chrono::seconds(seconds)};
}

InputWait InputWaitSetting() {
    const std::string_view text = SettingText();
    std::string problem;
    // Unset, empty and unparsable text all end in the default, which waits forever, while "0"
    // gives a wait that fails at once.
    std::optional<InputWait> wait = text.empty() ? std::nullopt : ParseInputWait(text, problem);
    return wait.value_or(InputWait{});
}

std::string InputWaitRefusal() {
    const std::string_view text = SettingText();
    std::string problem;
    if (text.empty() || ParseInputWait(text, problem)) {
        return {};
    }
    return std::string(InputWaitVariable) + "=" + std::string(text) + " " + problem;
}

} // namespace platform::kernel
