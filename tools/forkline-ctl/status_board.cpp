/*
 * Splits each status board line at its first blank into key and fields, and the key at its first
 * dot into kind and port.
 */
#include "status_board.h"

namespace ctl {

// Without a blank the whole line is the key and the fields stay empty.
BoardLine ParseBoardLine(const std::string& line) {
    const size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    BoardLine parsed;
    const size_t dot = key.find('.');
    parsed.kind = key.substr(0, dot);
    parsed.port = dot == std::string::npos ? "" : key.substr(dot + 1);
    parsed.fields = blank == std::string::npos ? Fields{} : ParseFields(line.substr(blank + 1));
    return parsed;
}

std::vector<BoardLine> ParseBoard(const std::vector<std::string>& lines) {
    std::vector<BoardLine> board;
    board.reserve(lines.size());
    for (const std::string& line : lines) {
        board.push_back(ParseBoardLine(line));
    }
    return board;
}

} // namespace ctl
