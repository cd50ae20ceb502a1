// Key paths as callers write them: components separated by '\', with or without a leading
// '\'. An empty path names the key itself.
#pragma once

#include <string>
#include <vector>

#include <windef.h>

namespace platform::registry {

using KeyPath = std::vector<std::u16string>;

// ERROR_SUCCESS, or ERROR_INVALID_PARAMETER for an empty component (a doubled or trailing
// '\'), a component longer than a key name may be, or a name that cannot be stored.
LONG ParseKeyPath(const WCHAR* text, KeyPath& path);

} // namespace platform::registry
