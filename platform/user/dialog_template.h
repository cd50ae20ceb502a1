// Dialog templates as resources store them (DIALOG and DIALOGEX forms), read with every
// offset checked against the template's end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <windef.h>

namespace platform::user {

// A name or an ordinal, as templates give classes, titles and menus.
struct NameOrOrdinal {
    std::u16string name;
    bool isOrdinal = false;
    WORD ordinal = 0;
};

struct DialogItem {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0;
    short y = 0;
    short cx = 0;
    short cy = 0;
    DWORD id = 0;
    NameOrOrdinal className;
    NameOrOrdinal title;
};

struct DialogTemplate {
    bool extended = false; // DIALOGEX: 32-bit item ids
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0;
    short y = 0;
    short cx = 0;
    short cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal className;
    std::u16string title;
    WORD pointSize = 0; // 0 without DS_SETFONT
    std::u16string typeface;
    std::vector<DialogItem> items;
};

// Nothing when the bytes are not a whole, well-formed template.
std::optional<DialogTemplate> ParseDialogTemplate(std::span<const uint8_t> bytes);

} // namespace platform::user
