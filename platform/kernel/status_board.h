// What the host side of the device is doing now, one line per thing that has a state worth
// asking about: a built-in port waiting for its device, a network service and its clients.
// The automation command `state` prints the board, so `forkline-ctl status` can tell it
// without reading the screen. A line belongs to whoever set it and says what is true now;
// the owner replaces it as the state changes and removes it when the thing is gone.
#pragma once

#include <string>
#include <vector>

namespace platform::kernel {

// `key` names the thing, without blanks, kind first: "input.COM1", "tcp.COM3". An empty
// `text` removes the key's line.
void SetStatusLine(const std::string& key, const std::string& text);

// "KEY TEXT" for every line, in the order of their keys.
std::vector<std::string> StatusLines();

} // namespace platform::kernel
