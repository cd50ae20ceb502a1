// The client side of the automation socket: which Forkline processes run, and one command
// sent to one of them.
#pragma once

#include <string>
#include <vector>

namespace ctl {

// FORKLINE_RUNTIME as the program reads it: where the sockets and published ports are.
std::string RuntimeFolder();

bool ParseProcessId(const std::string& text, long& process);

// Processes whose socket accepts a connection; the sockets of dead ones are removed.
std::vector<long> LiveProcesses();

enum class Asked { Answered, Unreachable, NoAnswer };

// Sends one command (arguments quoted as the server reads them) and reads the whole answer.
Asked Ask(long process, const std::vector<std::string>& arguments, std::string& answer);

// Whether an answer reports a failure: a single line that starts with "error: ".
bool IsFailure(const std::string& answer);

} // namespace ctl
