// The registry key a device is activated from: which library to load, under which prefix
// its entry points are exported, and which index its device name carries.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <windef.h>

namespace platform::devices {

struct DeviceKey {
    std::u16string dll;    // "Dll": a device path, resolved inside the device root
    std::u16string prefix; // "Prefix": exactly three letters, e.g. u"COM"
    DWORD index = 0;       // "Index": 0 to 9

    // The name programs open the device by, e.g. u"COM3:".
    std::u16string DeviceName() const;
};

// Reads HKLM\<keyPath>. On failure returns nothing and sets `error`: the registry's code
// for a missing key or value, ERROR_INVALID_DATA for a value of the wrong type or form.
std::optional<DeviceKey> ReadDeviceKey(std::u16string_view keyPath, DWORD& error);

// Device names compare without regard to the case of their letters.
std::u16string FoldDeviceName(std::u16string_view name);

} // namespace platform::devices
