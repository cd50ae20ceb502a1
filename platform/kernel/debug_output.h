// The debug output of OutputDebugStringW: the last lines kept in memory for tests and the
// automation socket, and standard error too when FORKLINE_DEBUG is set.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform::kernel {

// The last `count` lines (oldest first), as UTF-8 without their line feeds.
std::vector<std::string> RecentDebugLines(size_t count);

void ClearDebugLines();

} // namespace platform::kernel
