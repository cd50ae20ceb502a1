// Reading the registry from inside the platform (the device manager reads device keys).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <windef.h>

namespace platform::registry {

// A string value (REG_SZ or REG_EXPAND_SZ) of the key at `keyPath` below `root`, up to its
// first zero whether or not the writer stored a terminator; nothing when the key or the
// value is missing or the value is of another type.
std::optional<std::u16string> ReadStringValue(HKEY root, std::u16string_view keyPath,
                                              std::u16string_view valueName);

// A REG_DWORD value (exactly four bytes) of the key at `keyPath` below `root`.
std::optional<DWORD> ReadDwordValue(HKEY root, std::u16string_view keyPath,
                                    std::u16string_view valueName);

} // namespace platform::registry
