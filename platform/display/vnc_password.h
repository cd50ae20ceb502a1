// The password of the VNC display, from the file that FORKLINE_VNC_PASSWORD_FILE names.
#pragma once

#include <string>

namespace platform::display {

// The file's first line, read as every secret file is (kernel/secret_file.h): refused
// (false, `error` saying why without the password) when it is not this user's private
// regular file or holds an empty first line.
bool ReadVncPassword(const std::string& path, std::string& password, std::string& error);

// VNC authentication compares only this many characters of a password.
inline constexpr size_t VncPasswordSignificantLength = 8;

} // namespace platform::display
