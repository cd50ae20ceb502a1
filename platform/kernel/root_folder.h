// The device root: the drivers the program loads, the registry that names them, the
// settings. It is ours or nothing, as the runtime folder is: a root that another user owns or
// may write could let that user put a driver of theirs in place of ours.
#pragma once

#include <string>

namespace platform::kernel {

// Creates the folder when it is missing (its parents too, the folder itself with mode 0755),
// then checks it: a folder (a link to one counts as that folder) of this user that no other
// user may write. Returns why the root is refused; empty when it may be used.
std::string PrepareRootFolder(const std::string& path);

} // namespace platform::kernel
