// COM_Read: takes bytes out of the caller's own receive buffer, waiting at most once, for
// at most the read timeout, for the first byte to arrive.
#include "forkcom.h"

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
    DeviceContext* device = context->device;
    ResetEvent(context->readDataEvent);
    ResetEvent(context->readAbortEvent);
    context->readBusy = TRUE;
    const HANDLE events[] = {context->readDataEvent, context->readAbortEvent};
    LeaveCriticalSection(&device->lock);
    const DWORD woke = WaitForMultipleObjects(2, events, FALSE, timeout);
    EnterCriticalSection(&device->lock);
    context->readBusy = FALSE;

    if (woke == WAIT_OBJECT_0 + 1) {
        return {FailedTransfer, ERROR_SUCCESS};
    }
    if (!IsStillOpen(context)) {
        return {FailedTransfer, ERROR_INVALID_HANDLE};
    }
    if (woke != WAIT_OBJECT_0) {
        return {0, KeepLastError};
    }
    // Data and an abort may both have come; the abort wins and nothing is read.
    if (WaitForSingleObject(context->readAbortEvent, 0) != WAIT_TIMEOUT) {
        return {0, KeepLastError};
    }
    return {TakeReceivedBytes(context, destination, count), KeepLastError};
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
