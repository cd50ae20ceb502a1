// ASCII test texts as the platform's wide strings.
#pragma once

#include <string>

namespace automation_tests {

inline std::u16string Widen(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

} // namespace automation_tests
