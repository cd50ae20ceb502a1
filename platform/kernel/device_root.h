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
// When a symbolic link in the path leads out of the root or nowhere, `problem` (if given)
// says which ("/root/Settings.dat is a symbolic link that leads nowhere").
std::optional<std::string> ResolveDevicePath(const WCHAR* devicePath, DWORD& error,
                                             std::string* problem = nullptr);

// The host path of the folder entry a device path names, its last name not followed: a
// symbolic link there is the entry itself, as deleting or renaming it takes the link, never
// what it points to. The folders above it resolve as in ResolveDevicePath; the root itself is
// no entry (ERROR_ACCESS_DENIED).
std::optional<std::string> ResolveDeviceEntry(const WCHAR* devicePath, DWORD& error);

// The device path ("\drivers\forkcom.dll") of an existing host file inside the root, or
// nothing when it lies outside.
std::optional<std::u16string> DevicePathOf(const std::string& hostPath);

} // namespace platform
