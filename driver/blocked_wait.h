// The wait of a read for data or a write for room: both leave the lock, wait on their own
// event and their abort event, and come back to find out why they woke.
#pragma once

#include "device_context.h"

enum class Wake {
    Signalled,
    // The abort event ended the wait.
    Aborted,
    // The call's own event ended the wait, but an abort came as well; the abort wins.
    SignalledAndAborted,
    // The context was closed while the call waited.
    Closed,
    TimedOut,
    Failed,
};

// Called with the lock held, by a call that holds the context for its wait; returns with
// the lock held. Resets both events, marks the call busy for the length of the wait and
// leaves the lock for the wait only.
Wake WaitUnlocked(OpenContext* context, HANDLE signal, HANDLE abort, DWORD& busy, DWORD timeout);
