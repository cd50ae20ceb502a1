// The relay thread: one run activates and opens every chosen output port and the input
// port, copies every chunk read from the input to every output until it is asked to stop,
// and then closes and deactivates everything it opened.
#pragma once

#include <windows.h>

const DWORD RelayChunkSize = 100;
const DWORD StopPollInterval = 100;

// A write to an output waits at most this long for its client to make room, so a client
// that stops reading cannot hold up the others or the stop request.
const DWORD OutputWriteTimeout = 5;

// Bytes an output holds for a client that reads late, on top of the driver's receive queue,
// so that only a client that has really stopped reading runs into the write bound.
const DWORD OutputReceiveQueue = 512;
const DWORD OutputTransmitQueue = 16384;

// Posted to the dialog given as the thread's parameter when a run ends by itself after its
// start-up was reported (a read failure), so the dialog can return to Idle.
const UINT RelayEndedMessage = WM_APP + 1;

// The parameter is the dialog window to tell about a run that ends by itself, or null.
// Returns 0 after a requested stop, 1 after a failure.
DWORD WINAPI RelayThreadMain(LPVOID parameter);
