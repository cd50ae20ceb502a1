// Where the VNC library's own messages go: to the platform's debug output (what
// `forkline-ctl debug` reads), never raw to standard error. What a user must read of (a
// viewer that came, left or was refused) the viewers say in lines of their own.
#pragma once

#include <functional>
#include <string>

namespace platform::display {

// Each message of the library becomes one call of `debugLine` ("vnc: ..."), from whichever
// thread the library wrote it on; an empty function silences the library.
void RouteLibraryMessages(std::function<void(const std::string&)> debugLine);

} // namespace platform::display
