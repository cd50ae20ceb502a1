// COM_Read: takes bytes out of the caller's own receive buffer, waiting at most once, for
// at most the read timeout, for the first byte to arrive.
#include "forkcom.h"

#include "blocked_wait.h"
#include "device_context.h"
#include "open_context.h"
#include "receive_buffer.h"
#include "timeouts.h"

namespace {

constexpr DWORD KeepLastError = MAXDWORD;

struct ReadOutcome {
    DWORD result;
    DWORD lastError;
};

// The lock is held on entry and on return. The context is held for the wait, so it is
// still there when the call wakes, whoever closed it meanwhile.
ReadOutcome WaitThenRead(OpenContext* context, BYTE* destination, DWORD count, DWORD timeout) {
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
    if (count == 0) {
        return 0;
    }
    OpenContext* context = AsOpenContext(handle);
    if (context == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FailedTransfer;
    }
    if (buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FailedTransfer;
    }
    auto* destination = static_cast<BYTE*>(buffer);
    DeviceContext* device = context->device;
    EnterCriticalSection(&device->lock);
    if (context->readBusy) {
        LeaveCriticalSection(&device->lock);
        SetLastError(ERROR_INVALID_ACCESS);
        return FailedTransfer;
    }
    const DWORD timeout = ReadTimeout(context->timeouts, count);
    if (context->rxCount != 0 || timeout == 0) {
        const DWORD taken = TakeReceivedBytes(context, destination, count);
        LeaveCriticalSection(&device->lock);
        return taken;
    }
    HoldForWait(context);
    const ReadOutcome outcome = WaitThenRead(context, destination, count, timeout);
    LeaveAfterWait(context);
    if (outcome.lastError != KeepLastError) {
        SetLastError(outcome.lastError);
    }
    return outcome.result;
}
