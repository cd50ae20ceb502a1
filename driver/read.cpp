// COM_Read: takes bytes out of the caller's own receive buffer, waiting at most once, for
// at most the read timeout, for the first byte to arrive.
#include "forkcom.h"

#include "blocked_wait.h"
#include "device_context.h"
#include "open_context.h"
#include "receive_buffer.h"
#include "timeouts.h"
#include "transfer.h"

namespace {

// The lock is held on entry and on return. The context is held for the wait, so it is
// still there when the call wakes, whoever closed it meanwhile.
TransferOutcome WaitThenRead(OpenContext* context, BYTE* destination, DWORD count, DWORD timeout) {
    switch (WaitUnlocked(context, context->readDataEvent, context->readAbortEvent,
                         context->readBusy, timeout)) {
    case Wake::Signalled:
        return {TakeReceivedBytes(context, destination, count), KeepLastError};
    case Wake::Aborted:
        return {FailedTransfer, ERROR_SUCCESS};
    case Wake::Closed:
        return {FailedTransfer, ERROR_INVALID_HANDLE};
    case Wake::SignalledAndAborted:
    case Wake::TimedOut:
    case Wake::Failed:
        break;
    }
    return {0, KeepLastError};
}

} // namespace

extern "C" DWORD COM_Read(DWORD_PTR handle, LPVOID buffer, DWORD count) {
    DWORD refused = 0;
    OpenContext* context = BeginTransfer(handle, buffer, count, TransferKind::Read, refused);
    if (context == nullptr) {
        return refused;
    }
    auto* destination = static_cast<BYTE*>(buffer);
    const DWORD timeout = ReadTimeout(context->timeouts, count);
    if (context->rxCount != 0 || timeout == 0) {
        const DWORD taken = TakeReceivedBytes(context, destination, count);
        LeaveCriticalSection(&context->device->lock);
        return taken;
    }
    HoldForWait(context);
    const TransferOutcome outcome = WaitThenRead(context, destination, count, timeout);
    LeaveAfterWait(context);
    return ReportTransfer(outcome);
}
