// A built-in port driver's own registry key: where COM_Init learns what it serves. A driver
// whose key names a host path links driver_key.cpp, which holds that COM_Init too.
#pragma once

#include <string>

#include <windef.h>

namespace platform::ports {

// The "HostPath" value (REG_SZ) of the key at `registryPath` under HKEY_LOCAL_MACHINE, as
// a host path; empty when the key or the value is missing.
std::string ReadHostPath(LPCWSTR registryPath);

// "COM" and the key's "Index" (REG_DWORD): the name the device manager gives the device;
// empty when the key has no index.
std::string ReadPortName(LPCWSTR registryPath);

} // namespace platform::ports
