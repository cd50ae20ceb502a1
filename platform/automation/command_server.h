// The process's automation socket, FORKLINE_RUNTIME/ctl-PID.sock (mode 0600): one command
// line per connection, answered with output lines, then the connection closes. One thread
// accepts, asleep in poll until a client connects or the server stops; each connection is
// served on a thread of its own, a bounded number at once, each bounded in time, so a
// client that never sends delays no other.
#pragma once

#include <string>

namespace platform::automation {

// Starts serving once per process (later calls do nothing) and registers the stop for the
// windows stage of the shutdown. False when the socket cannot be set up; `error` says why.
bool StartCommandServer(std::string& error);

// Ends the thread and removes the socket; a later start serves again.
void StopCommandServer();

} // namespace platform::automation
