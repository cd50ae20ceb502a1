// A request from the host to end the program the way closing its windows would: the host
// window's close button, a signal from the host's process tools.
#pragma once

#include <cstddef>

namespace platform::user {

// Posts WM_CLOSE to every visible top-level window of this process or, when none is visible
// (a program that lives on as a notification icon only), to each of its hidden ones.
// Returns how many windows it posted to: 0 while the program has no window (yet).
size_t RequestProgramClose();

} // namespace platform::user
