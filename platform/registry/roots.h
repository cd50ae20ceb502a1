// The predefined root keys, by handle and by the name the registry file gives them.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include <windef.h>

#include "registry/key.h"
#include "registry/key_path.h"

namespace platform::registry {

constexpr size_t RootCount = 4;
using Roots = std::array<std::shared_ptr<Key>, RootCount>;

Roots EmptyRoots();

std::optional<size_t> RootIndexOf(HKEY key);
std::string_view RootName(size_t root); // "HKEY_LOCAL_MACHINE", ...
std::optional<size_t> RootIndexByName(std::u16string_view name);

// HKEY_LOCAL_MACHINE\Drivers\BuiltIn and everything below it describe the host's serial
// ports; the host rebuilds them at every boot, so they are never saved and never loaded.
bool IsRebuiltAtBoot(size_t root, const KeyPath& path);

} // namespace platform::registry
