/*
 * The reason for waking is sorted out after the lock is retaken, abort first, so a wait ended by
 * the abort of a closing reports Aborted, not Closed.
 */
#include "blocked_wait.h"

#include "open_context.h"

Wake WaitUnlocked(OpenContext* context, HANDLE signal, HANDLE abort, DWORD& busy, DWORD timeout) {
    DeviceContext* device = context->device;
    // Drops signals left from earlier calls. Done under the lock, so one raised under it
    // afterwards is kept for the wait.
    ResetEvent(signal);
    ResetEvent(abort);
    busy = TRUE;
    const HANDLE events[] = {signal, abort};
    LeaveCriticalSection(&device->lock);
    const DWORD woke = WaitForMultipleObjects(2, events, FALSE, timeout);
    EnterCriticalSection(&device->lock);
    busy = FALSE;

    if (woke == WAIT_OBJECT_0 + 1) {
        return Wake::Aborted;
    }
    if (!IsStillOpen(context)) {
        return Wake::Closed;
    }
    if (woke == WAIT_TIMEOUT) {
        return Wake::TimedOut;
    }
    if (woke != WAIT_OBJECT_0) {
        return Wake::Failed;
    }
    // Polling also consumes the abort's signal.
    if (WaitForSingleObject(abort, 0) != WAIT_TIMEOUT) {
        return Wake::SignalledAndAborted;
    }
    return Wake::Signalled;
}
