// A built-in port driver's own registry key: where COM_Init learns what it serves.
#pragma once

#include <string>

#include <windef.h>

namespace platform::ports {

// The "HostPath" value (REG_SZ) of the key at `registryPath` under HKEY_LOCAL_MACHINE, as
// a host path; empty when the key or the value is missing.
std::string ReadHostPath(LPCWSTR registryPath);

} // namespace platform::ports
