// A value of a status board field as the board writes it, so that every owner of a line
// quotes alike and `forkline-ctl` reads each field back whole. For coredll and for the
// driver and network libraries that set lines through HostSetStatusLine.
#pragma once

#include <string>
#include <string_view>

namespace platform::kernel {

// As it is, or in double quotes with \" and \\ when it is empty or holds blanks, quotes or
// backslashes.
std::string StatusValue(std::string_view value);

} // namespace platform::kernel
