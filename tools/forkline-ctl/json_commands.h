// status --json and ports --json: what status and ports print, as one JSON object a script
// can read, with the input's state and the network services from the status board.
#pragma once

#include <string>
#include <vector>

#include "json_text.h"
#include "remote_dialog.h"
#include "status_board.h"

namespace ctl {

// Exit status of a --json command whose program answers but runs no splitter.
inline constexpr int NotRunningExitCode = 3;

// Where an output port ("COM3:") is published, or "" when it is not.
using PublishedLookup = std::string (*)(const std::string& port);

// Whether a run is up: the dialog's button says so, or, while the dialog is not on the
// screen, the board has the run's input open (or waiting for it).
bool RunIsUp(const DialogView& view, const std::vector<BoardLine>& board);

Json StatusJson(long process, const DialogView& view, const std::vector<BoardLine>& board,
                PublishedLookup published);
Json PortsJson(long process, const DialogView& view, const std::vector<BoardLine>& board);

// Each prints one JSON object and returns 0 when a run is up, NotRunningExitCode when not,
// and 1 with {"error": "..."} when the program does not answer.
int ShowStatusJson(long process);
int ShowPortsJson(long process);

// Whether a command line asks for JSON (status --json, ports --json), so that a failure
// before the command runs is said as JSON too.
bool AsksForJson(const std::vector<std::string>& arguments);
int FailAsJson(const std::string& reason);

} // namespace ctl
