// How ExitThread ends a thread that CreateThread started: it throws this, and the thread's
// start routine catches it.
#pragma once

#include <windef.h>

namespace platform::kernel {

struct ThreadExit {
    DWORD exitCode;
};

} // namespace platform::kernel
