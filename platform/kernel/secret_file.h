// A secret that a host setting names by file (a VNC password, a broker's user and password):
// the first line of a small regular file that belongs to this user and that no other user
// may read or change. The file is opened without blocking, so a FIFO or a device named by
// mistake is refused at once instead of holding the start, and nothing read is ever put in
// a reason.
#pragma once

#include <string>

namespace platform::kernel {

// `what` names the file in reasons ("the VNC password file"). Refused (false, `error`
// saying why) when the file cannot be opened, is not a regular file, belongs to another
// user, can be read or written by other users, is larger than a secret, or holds an empty
// first line.
bool ReadSecretLine(const std::string& path, const std::string& what, std::string& line,
                    std::string& error);

} // namespace platform::kernel
