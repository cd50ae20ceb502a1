// How long a read waits for its first byte and a write for room, from the caller's
// COMMTIMEOUTS. Totals are summed in 64 bits and saturate at MAXDWORD (no limit), so a
// huge timeout never wraps round to a short one.
#pragma once

#include <windows.h>

// The read's wait in milliseconds: 0 does not wait, INFINITE waits without limit.
DWORD ReadTimeout(const COMMTIMEOUTS& timeouts, DWORD count);

// A write's time limit, kept as elapsed time since the write began to wait so that it stays
// whole across the wrap of the tick counter.
struct WriteDeadline {
    DWORD start;
    DWORD total; // INFINITE: no limit
};

WriteDeadline StartWriteDeadline(const COMMTIMEOUTS& timeouts, DWORD count);

// Milliseconds left before the deadline: INFINITE without a limit, 0 once it has passed.
DWORD RemainingTime(const WriteDeadline& deadline);
