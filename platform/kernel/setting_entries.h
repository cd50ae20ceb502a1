// Host settings that name ports in a comma-separated list, "COM1=VALUE, COM3 = VALUE": the
// entries as their readers take them, each with its port name and value apart.
#pragma once

#include <string_view>
#include <vector>

namespace platform {

struct SettingEntry {
    std::string_view text;  // the whole entry, trimmed, as messages quote it
    std::string_view name;  // before the first '=', trimmed
    std::string_view value; // after the first '=', trimmed
    bool named = false;     // false when the entry has no '=' at all
};

// The entries in order; empty ones (",,", a trailing comma) are left out.
std::vector<SettingEntry> SplitSettingEntries(std::string_view setting);

} // namespace platform
