#include "wait_on_mask.h"

#include "open_context.h"

namespace {

enum : DWORD { RxEventIndex = 0, TxEventIndex = 1, AbortEventIndex = 2 };

// The peer's buffer holds its receive queue and this opener's transmit queue; once the
// peer's unread bytes fit in its own receive queue, nothing of ours is still queued.
bool TransmitQueueEmpty(const OpenContext* context) {
    const OpenContext* peer = context->peer;
    return peer == nullptr || peer->rxCount <= peer->inQueueSize;
}

DWORD ReportedEvents(const OpenContext* context, DWORD woke) {
    if (woke == WAIT_OBJECT_0 + RxEventIndex && (context->waitMask & EV_RXCHAR) != 0) {
        return EV_RXCHAR;
    }
    if (woke == WAIT_OBJECT_0 + TxEventIndex && (context->waitMask & EV_TXEMPTY) != 0 &&
        TransmitQueueEmpty(context)) {
        return EV_TXEMPTY;
    }
    return 0;
}

// The lock is held on entry and on return; it is left for each wait only. The events are
// reset once, before the first wait, to drop signals of earlier requests: resetting them
// again when going round would lose an event that came while this call was awake.
ControlOutcome WaitForReportedEvent(OpenContext* context, const ControlRequest& request) {
    DeviceContext* device = context->device;
    ResetEvent(context->maskRxEvent);
    ResetEvent(context->maskTxEvent);
    ResetEvent(context->maskAbortEvent);
    const HANDLE events[] = {context->maskRxEvent, context->maskTxEvent, context->maskAbortEvent};
    for (;;) {
        LeaveCriticalSection(&device->lock);
        const DWORD woke = WaitForMultipleObjects(3, events, FALSE, INFINITE);
        EnterCriticalSection(&device->lock);
        if (woke == WAIT_OBJECT_0 + AbortEventIndex) {
            return ControlOutcome::Failure(ERROR_SUCCESS);
        }
        if (!IsStillOpen(context)) {
            return ControlOutcome::Failure(ERROR_INVALID_HANDLE);
        }
        if (woke != WAIT_OBJECT_0 + RxEventIndex && woke != WAIT_OBJECT_0 + TxEventIndex) {
            return ControlOutcome::FailureKeepingLastError();
        }
        const DWORD reported = ReportedEvents(context, woke);
        if (reported != 0) {
            request.WriteOutput(reported);
            return ControlOutcome::Success();
        }
    }
}

} // namespace

ControlOutcome WaitOnMask(OpenContext* context, const ControlRequest& request) {
    DeviceContext* device = context->device;
    EnterCriticalSection(&device->lock);
    // Two waits would share the auto-reset events and an abort would end only one of them.
    if (!request.HasOutput(sizeof(DWORD)) || context->readBusy || context->writeBusy ||
        context->maskBusy) {
        LeaveCriticalSection(&device->lock);
        return ControlOutcome::Failure(ERROR_INVALID_PARAMETER);
    }
    if ((context->waitMask & EV_RXCHAR) != 0 && context->rxCount != 0) {
        request.WriteOutput(DWORD{EV_RXCHAR});
        LeaveCriticalSection(&device->lock);
        return ControlOutcome::Success();
    }
    context->maskBusy = TRUE;
    HoldForWait(context);
    const ControlOutcome outcome = WaitForReportedEvent(context, request);
    context->maskBusy = FALSE;
    LeaveAfterWait(context);
    return outcome;
}
