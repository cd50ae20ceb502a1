/*
 * Turns a field's value into one token: COM3 passes unchanged, while a\b c becomes "a\\b c",
 * quotes included.
 */
#include "kernel/status_value.h"

namespace platform::kernel {

std::string StatusValue(std::string_view value) {
    if (!value.empty() && value.find_first_of(" \t\"\\") == std::string_view::npos) {
        return std::string(value);
    }
    std::string quoted = "\"";
    for (char character : value) {
        if (character == '"' || character == '\\') {
            quoted += '\\';
        }
        quoted += character;
    }
    return quoted + "\"";
}

} // namespace platform::kernel
