// COM_Write: puts bytes into the peer's receive buffer, waiting for room as often as it
// takes until everything is delivered, the deadline passes or the write is aborted.
#include "forkcom.h"

#include "blocked_wait.h"
#include "device_context.h"
#include "open_context.h"
#include "receive_buffer.h"
#include "timeouts.h"
#include "transfer.h"

namespace {

// The lock is held on entry and on return. Once the call has to wait it holds the context,
// which the caller then lets go of.
TransferOutcome DeliverAll(OpenContext* context, const BYTE* source, DWORD count, bool& held) {
    // Started when the write first has to wait: one that fits at once needs no clock.
    WriteDeadline deadline{};
    DWORD written = 0;
    for (;;) {
        // Alone, or the peer went away while this write waited: the rest goes nowhere.
        if (context->peer == nullptr) {
            return {count, KeepLastError};
        }
        written += DeliverBytes(context->peer, source + written, count - written);
        if (written == count) {
            return {count, KeepLastError};
        }
        if (!held) {
            deadline = StartWriteDeadline(context->timeouts, count);
            HoldForWait(context);
            held = true;
        }
        // A write whose time is up reports what it delivered, so the caller does not send
        // those bytes again.
        const DWORD remaining = RemainingTime(deadline);
        if (remaining == 0) {
            return {written, KeepLastError};
        }
        switch (WaitUnlocked(context, context->writeRoomEvent, context->writeAbortEvent,
                             context->writeBusy, remaining)) {
        case Wake::Signalled:
            continue;
        case Wake::Aborted:
        case Wake::SignalledAndAborted:
        case Wake::TimedOut:
            return {written, KeepLastError};
        case Wake::Closed:
            return {FailedTransfer, ERROR_INVALID_HANDLE};
        case Wake::Failed:
            return {FailedTransfer, KeepLastError};
        }
    }
}

} // namespace

extern "C" DWORD COM_Write(DWORD_PTR handle, LPCVOID buffer, DWORD count) {
    DWORD refused = 0;
    OpenContext* context = BeginTransfer(handle, buffer, count, TransferKind::Write, refused);
    if (context == nullptr) {
        return refused;
    }
    bool held = false;
    const TransferOutcome outcome =
        DeliverAll(context, static_cast<const BYTE*>(buffer), count, held);
    if (held) {
        LeaveAfterWait(context);
    } else {
        LeaveCriticalSection(&context->device->lock);
    }
    return ReportTransfer(outcome);
}
