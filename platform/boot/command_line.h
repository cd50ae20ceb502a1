// The executable's own arguments. The device program takes none, so any other argument is
// passed over; one that looks like an option of ours ("--...") but is none is refused, so a
// mistyped --version never starts a device in the default folders.
#pragma once

#include <string>

namespace platform {

enum class CommandLineAction { Start, PrintHelp, PrintVersion, Refuse };

// What the arguments ask for; with Refuse, `unknown` is the argument that is no option.
CommandLineAction ReadCommandLine(int argc, char** argv, std::string& unknown);

} // namespace platform
