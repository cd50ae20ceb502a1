// The few kernel services the window system needs, reached through the platform's own API.
#pragma once

#include <string>
#include <string_view>

#include <windef.h>

namespace platform::user {

DWORD CurrentThreadId();
// One line of debug output (a line feed is added).
void WriteDebugLine(std::u16string_view line);
// The host path of a module, or "" when the kernel does not know it.
std::string ModulePath(HMODULE module);

} // namespace platform::user
