// Copies of window text into callers' buffers, always bounded and terminated.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include <windef.h>

namespace platform::user {

// Copies at most maximumCount - 1 characters and a terminator; returns the characters copied.
inline int CopyBounded(std::u16string_view text, WCHAR* buffer, int maximumCount) {
    if (buffer == nullptr || maximumCount <= 0) {
        return 0;
    }
    size_t count = std::min(text.size(), static_cast<size_t>(maximumCount - 1));
    std::copy_n(text.data(), count, buffer);
    buffer[count] = 0;
    return static_cast<int>(count);
}

// A zero-terminated text passed in an LPARAM; null is the empty text.
inline std::u16string TextOfParameter(LPARAM lParam) {
    const auto* text = reinterpret_cast<const WCHAR*>(lParam);
    return text != nullptr ? std::u16string(text) : std::u16string();
}

} // namespace platform::user
