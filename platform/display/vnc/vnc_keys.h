// Keys from a VNC viewer (X keysyms) as the device's keyboard path takes them.
#pragma once

#include <cstdint>
#include <string>

#include <windef.h>

namespace platform::display {

struct DeviceKey {
    UINT virtualKey = 0; // a key the controls act on (Enter, Tab, arrows, ...), or 0
    std::u16string text; // else the character it types, or nothing
};

DeviceKey TranslateKeysym(uint32_t keysym);

} // namespace platform::display
