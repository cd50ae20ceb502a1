// Icons: decoded from RT_GROUP_ICON/RT_ICON resources to ARGB pixels, and the platform's own
// message-box icons. Handles are small numbers, so 32-bit records can hold them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <windef.h>

namespace platform::user {

struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0xAARRGGBB, top row first
};

// An RT_ICON resource (a DIB with its AND mask) as pixels; nothing when malformed or of a
// kind not handled (compressed images).
std::optional<IconImage> DecodeIconImage(std::span<const uint8_t> resource);

// The RT_ICON id a group picks: the largest image, then the deepest colour.
std::optional<WORD> PickIconFromGroup(std::span<const uint8_t> group);

// The icon a message box of this type shows (MB_ICON*), or null.
HICON MessageBoxIcon(UINT type);

} // namespace platform::user
