// The relay thread: one run activates and opens every chosen output port and the input
// port, copies every chunk read from the input to every output until it is asked to stop,
// and then closes and deactivates everything it opened.
#pragma once

#include <windows.h>

const DWORD RelayChunkSize = 100;
const DWORD StopPollInterval = 100;

// How much of the input a client that reads late finds waiting, its own receive queue
// included: a client that keeps reading loses nothing unless it falls this far behind, and
// one that stopped and comes back finds about this much of the stream.
const DWORD OutputSlackMilliseconds = 2000;
// The relay's own receive queue on each output (it never reads it), and what a client of
// the port holds in its receive queue unless it sets another size (the driver's default).
const DWORD OutputReceiveQueue = 512;
const DWORD ClientReceiveQueue = 512;

// Posted to the dialog given as the thread's parameter when a run ends by itself after its
// start-up was reported (a read failure), so the dialog can return to Idle.
const UINT RelayEndedMessage = WM_APP + 1;

// The parameter is the dialog window to tell about a run that ends by itself, or null.
// Returns 0 after a requested stop, 1 after a failure.
DWORD WINAPI RelayThreadMain(LPVOID parameter);
