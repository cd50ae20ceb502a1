// The platform's error code for a failed host call's errno.
#pragma once

#include <windef.h>

namespace platform::crt {

DWORD ErrorFromErrno(int error);

} // namespace platform::crt
