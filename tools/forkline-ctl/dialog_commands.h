// status, ports, run and stop: whole steps of the main dialog in one command each, made of
// the taps a person would make, so the dialog's own checks and messages apply.
#pragma once

#include <string>
#include <vector>

namespace ctl {

// Each prints its lines and returns the exit status: 0 done, 1 refused or failed (a line
// "error: ..." says why).
int ShowStatus(long process, const std::vector<std::string>& arguments);
int ShowPorts(long process, const std::vector<std::string>& arguments);
int StartRun(long process, const std::vector<std::string>& arguments);
int StopRun(long process, const std::vector<std::string>& arguments);

} // namespace ctl
