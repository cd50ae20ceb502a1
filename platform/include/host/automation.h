// Host extras of the automation socket (FORKLINE_RUNTIME/ctl-PID.sock) that every process
// with windows serves, for tests and tools.
#pragma once

#include <stddef.h>

#include "../windef.h"

// Starts the socket now instead of at the first top-level window (later calls do nothing).
// On failure returns FALSE and, when `error` is not null, stores why (cut to `errorSize`).
WINBASEAPI BOOL HostStartAutomation(char* error, size_t errorSize);

// Stops serving and removes the socket, as the shutdown does.
WINBASEAPI void HostStopAutomation(void);

// The path of this process's socket, cut to `size` bytes (terminated); returns its length.
WINBASEAPI size_t HostAutomationSocketPath(char* path, size_t size);

// Runs one command line in this process, as the socket would, and stores its output lines,
// each ending in a line feed, cut to `size` bytes (terminated). Returns the whole output's
// length.
WINBASEAPI size_t HostRunAutomationCommand(const char* line, char* output, size_t size);
