// The password of the VNC display, from the file that FORKLINE_VNC_PASSWORD_FILE names.
#pragma once

#include <string>

namespace platform::display {

// The file's first line. Refused (false, `error` saying why without the password) when the
// file cannot be read, is not a regular file, can be read or written by other users, or
// holds an empty first line.
bool ReadVncPassword(const std::string& path, std::string& password, std::string& error);

// VNC authentication compares only this many characters of a password.
inline constexpr size_t VncPasswordSignificantLength = 8;

} // namespace platform::display
