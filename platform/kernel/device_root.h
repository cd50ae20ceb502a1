// The device's file system: device paths ("\forkcom.dll", bare names) resolve inside the
// root folder on the host, and nothing resolves outside it.
#pragma once

#include <optional>
#include <string>

#include <windef.h>

namespace platform {

// The host path of a device path, or nothing when the path is malformed or would leave the
// root ("..", an absolute host path, a symbolic link that points out of the root); then
// `error` holds the platform's error code (ERROR_INVALID_NAME, ERROR_ACCESS_DENIED, ...).
std::optional<std::string> ResolveDevicePath(const WCHAR* devicePath, DWORD& error);

// The device path ("\drivers\forkcom.dll") of an existing host file inside the root, or
// nothing when it lies outside.
std::optional<std::u16string> DevicePathOf(const std::string& hostPath);

} // namespace platform
