// The sockets of this user's processes in the runtime folder, one "ctl-PID.sock" each,
// and the client side of a call to one of them.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace platform::automation {

std::string SocketPathFor(pid_t process);

// Process ids of every socket file in the runtime folder, this process's own included.
std::vector<pid_t> ProcessesWithSockets();

enum class CallOutcome {
    Answered,
    Gone,     // nobody listens there (any more): the socket file has been removed
    NoAnswer, // someone listens but did not answer in time
};

// Sends one command line to the process's socket and collects the output lines until the
// peer closes the connection, all within `timeoutMs`.
CallOutcome CallProcess(pid_t process, const std::string& line, int timeoutMs,
                        std::vector<std::string>& output);

} // namespace platform::automation
