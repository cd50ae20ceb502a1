// The text of the automation protocol: one command line in, lines of output back.
// Arguments are separated by spaces; an argument in double quotes may hold spaces, and
// inside quotes \" and \\ stand for a quote and a backslash. Texts in the output are
// written the same way, with \n and \r for line breaks, so every answer stays one line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/number_text.h"

namespace platform::automation {

// The arguments of a command line; nothing when a quote is left open.
std::optional<std::vector<std::string>> SplitArguments(std::string_view line);

// `text` in double quotes, escaped as above. `alsoEscape` is one more character that gets a
// backslash (the item separator of a list).
std::string QuoteText(std::string_view text, char alsoEscape = '\0');

// The inverse of QuoteText for one quoted field that starts at `position` (at its opening
// quote); moves `position` past the closing quote. Nothing when the field is malformed.
std::optional<std::string> UnquoteText(std::string_view text, size_t& position);

// A whole argument as a number from `lowest` to `highest` (see kernel/number_text.h). On
// refusal `error` names the argument (`what`) and says why.
template <typename Integer>
bool NumberArgument(const std::string& text, const char* what, Integer lowest, Integer highest,
                    Integer& value, std::string& error) {
    const NumberCheck check = ParseNumber(text, lowest, highest, value);
    if (check == NumberCheck::Valid) {
        return true;
    }
    error = std::string(what) + " " + NumberProblem(check, text, lowest, highest);
    return false;
}

} // namespace platform::automation
