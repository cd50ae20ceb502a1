// The relay thread: one run activates and opens every chosen output port and the input
// port, copies every chunk read from the input to every output until it is asked to stop,
// and then closes and deactivates everything it opened.
#pragma once

#include <windows.h>

const DWORD RelayChunkSize = 100;
const DWORD StopPollInterval = 100;

// How much of the input an output holds for a client that reads late, on top of the
// driver's receive queue: a client that keeps reading loses nothing unless it falls this
// far behind, and one that stopped and comes back finds data at most about this old.
const DWORD OutputSlackMilliseconds = 2000;
const DWORD OutputReceiveQueue = 512;

// Posted to the dialog given as the thread's parameter when a run ends by itself after its
// start-up was reported (a read failure), so the dialog can return to Idle.
const UINT RelayEndedMessage = WM_APP + 1;

// The parameter is the dialog window to tell about a run that ends by itself, or null.
// Returns 0 after a requested stop, 1 after a failure.
DWORD WINAPI RelayThreadMain(LPVOID parameter);
