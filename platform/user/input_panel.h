// The on-screen keyboard. The renderer draws these keys and hit testing finds them, from
// the same layout.
#pragma once

#include <string>
#include <vector>

#include <windef.h>

namespace platform::user {

struct InputPanelKey {
    std::u16string label;
    WCHAR character = 0; // typed as WM_CHAR, or 0
    UINT virtualKey = 0; // pressed as WM_KEYDOWN/WM_KEYUP when there is no character
    RECT rect{};         // screen pixels
};

// The keys of a panel that occupies `panel` on the screen.
std::vector<InputPanelKey> InputPanelKeys(const RECT& panel);

} // namespace platform::user
