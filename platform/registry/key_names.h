// Names in the registry: what a key or value name may hold, and how names compare.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::registry {

constexpr size_t MaximumKeyNameLength = 255;     // characters of one path component
constexpr size_t MaximumValueNameLength = 16383; // characters
constexpr size_t MaximumKeyDepth = 512;          // components below a root
constexpr size_t MaximumValueSize = 1 << 20;     // bytes of one value's data

// Names are stored and returned exactly, so they must survive the registry file: no
// control characters (the file is line based) and no unpaired surrogates (the file is UTF-8).
bool IsStorableName(std::u16string_view name);
bool IsValidKeyName(std::u16string_view name);   // non-empty, storable, no '\'
bool IsValidValueName(std::u16string_view name); // storable; empty is the default value

// Names compare without regard to case; this is the form they are compared in.
std::u16string FoldedName(std::u16string_view name);
bool SameName(std::u16string_view left, std::u16string_view right);

} // namespace platform::registry
