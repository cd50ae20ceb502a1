// A listening TCP socket for viewers or browsers, at an address of the screen's settings.
#pragma once

#include <string>

#include "display/vnc_address.h"

namespace platform::display {

// Non-blocking and closed on exec. -1, with `error` saying why (in use, not this machine's),
// when the address cannot be served; `what` names who would connect ("VNC viewers").
int OpenListener(const VncAddress& address, const std::string& what, std::string& error);

// The next connection, non-blocking and closed on exec, and its peer's address as text; -1
// when none is waiting.
int AcceptConnection(int listener, std::string& peer);

} // namespace platform::display
