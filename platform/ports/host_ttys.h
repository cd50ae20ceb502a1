// The host's serial devices: which paths are usable ttys, and which ones the machine has.
#pragma once

#include <string>
#include <vector>

namespace platform::ports {

// Busy: another program holds the tty exclusively now; it is a serial device all the same.
enum class TtyCheck { Usable, Busy, Missing, NotATty, Unreadable };

// Opens the path without waiting for a carrier and without making it our terminal.
TtyCheck CheckTty(const std::string& path);

// Serial devices under `deviceFolder` (normally "/dev"), in a stable order: the links of
// serial/by-id (their names survive replugging), then ttyUSB*, ttyACM* and the ttyS* that
// have a real UART behind them; a device reached by a by-id link is listed once, by its
// link. Only ttyS nodes are opened (to ask for the UART); the others are taken from their
// names, so that looking does not toggle any modem line.
std::vector<std::string> FindHostSerialDevices(const std::string& deviceFolder);

} // namespace platform::ports
