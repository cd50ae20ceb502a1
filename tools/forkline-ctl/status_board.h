// The program's status board as the automation command `state` prints it: one line per
// thing, "KIND.PORT name=value ...", e.g. "input.COM1 device=/dev/ttyUSB0 state=open" or
// "tcp.COM3 listen=127.0.0.1:10110 clients=2".
#pragma once

#include <string>
#include <vector>

#include "answer_fields.h"

namespace ctl {

struct BoardLine {
    std::string kind; // "input", "tcp", "udp", "mqtt", ...
    std::string port; // "COM3", or "" when the key names no port
    Fields fields;
};

BoardLine ParseBoardLine(const std::string& line);
std::vector<BoardLine> ParseBoard(const std::vector<std::string>& lines);

} // namespace ctl
