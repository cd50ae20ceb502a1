// COM_IOControl: the serial control requests. Line settings are kept and returned but
// change nothing, since there is no real line; timeouts, the wait mask and the queue
// sizes shape the data path.
#include "forkcom.h"

#include "aborts.h"
#include "control_request.h"
#include "device_context.h"
#include "queue_size.h"
#include "receive_buffer.h"
#include "wait_on_mask.h"

namespace {

// A missing or short buffer fails the request before anything is written, the output count
// included. A larger buffer is fine: the 4-byte wait mask sent to a 16-byte buffer fills 4 bytes
// and reports a count of 4.
ControlOutcome WriteRecord(const ControlRequest& request, const auto& record) {
    if (!request.HasOutput(sizeof(record))) {
        return ControlOutcome::Failure(ERROR_INVALID_PARAMETER);
    }
    request.WriteOutput(record);
    return ControlOutcome::Success();
}

// The length is checked before the field is touched, so a refused request leaves the old setting
// whole; bytes past the record are ignored.
template <typename Record>
ControlOutcome StoreRecord(const ControlRequest& request, Record& field) {
    if (!request.HasInput(sizeof(Record))) {
        return ControlOutcome::Failure(ERROR_INVALID_PARAMETER);
    }
    field = request.InputRecord<Record>();
    return ControlOutcome::Success();
}

ControlOutcome SetWaitMask(OpenContext* context, const ControlRequest& request) {
    const ControlOutcome stored = StoreRecord(request, context->waitMask);
    // The mask is stored first, so a wait that wakes and takes the lock finds the new one. A
    // refused request wakes nobody.
    if (stored.succeeded) {
        SetEvent(context->maskAbortEvent);
    }
    return stored;
}

ControlOutcome SetTimeouts(OpenContext* context, const ControlRequest& request) {
    const ControlOutcome stored = StoreRecord(request, context->timeouts);
    // COM_Read works out its timeout once, before it waits, so new values cannot reach a call that
    // is already blocked; it is ended instead, and the next call uses them.
    if (stored.succeeded) {
        AbortReadAndWrite(context);
    }
    return stored;
}

// Clients poll the unread count to decide how much to read.
ControlOutcome GetCommStatus(const OpenContext* context, const ControlRequest& request) {
    // The live count goes into a copy, so the stored status keeps its own values.
    SERIAL_DEV_STATUS status = context->commStatus;
    status.ComStat.cbInQue = context->rxCount;
    return WriteRecord(request, status);
}

ControlOutcome Purge(OpenContext* context, const ControlRequest& request) {
    if (!request.HasInput(sizeof(DWORD))) {
        return ControlOutcome::Failure(ERROR_INVALID_PARAMETER);
    }
    // PURGE_RXCLEAR is the one flag tested: PURGE_TXCLEAR | PURGE_RXCLEAR (0x0C) drops the unread
    // bytes, PURGE_TXCLEAR alone (0x04) succeeds and drops nothing.
    if ((request.InputRecord<DWORD>() & PURGE_RXCLEAR) != 0) {
        DiscardReceivedBytes(context);
    }
    return ControlOutcome::Success();
}

ControlOutcome SetQueueSize(OpenContext* context, const ControlRequest& request) {
    if (!request.HasInput(sizeof(SERIAL_QUEUE_SIZES))) {
        return ControlOutcome::Failure(ERROR_INVALID_PARAMETER);
    }
    const auto sizes = request.InputRecord<SERIAL_QUEUE_SIZES>();
    if (SetQueueSizes(context, sizes.cbInQueue, sizes.cbOutQueue)) {
        return ControlOutcome::Success();
    }
    // One of the two sizes may have taken effect even so, and the last error is whatever the
    // resize left.
    return ControlOutcome::FailureKeepingLastError();
}

// Sent by the device manager when a process holding the handle ends.
ControlOutcome ProcessEnded(OpenContext* context) {
    AbortEveryCall(context);
    return ControlOutcome::FailureKeepingLastError();
}

// Every request but the wait-on-mask; called with the lock held.
ControlOutcome HandleRequest(OpenContext* context, DWORD code, const ControlRequest& request) {
    switch (code) {
    // These look at neither buffer, so they succeed with null pointers too.
    case IOCTL_SERIAL_SET_BREAK_ON:
    case IOCTL_SERIAL_SET_BREAK_OFF:
    case IOCTL_SERIAL_SET_DTR:
    case IOCTL_SERIAL_CLR_DTR:
    case IOCTL_SERIAL_SET_RTS:
    case IOCTL_SERIAL_CLR_RTS:
    case IOCTL_SERIAL_SET_XOFF:
    case IOCTL_SERIAL_SET_XON:
    case IOCTL_SERIAL_IMMEDIATE_CHAR:
    case IOCTL_SERIAL_ENABLE_IR:
    case IOCTL_SERIAL_DISABLE_IR:
        return ControlOutcome::Success();
    case IOCTL_SERIAL_GET_WAIT_MASK:
        return WriteRecord(request, context->waitMask);
    case IOCTL_SERIAL_SET_WAIT_MASK:
        return SetWaitMask(context, request);
    case IOCTL_SERIAL_GET_COMMSTATUS:
        return GetCommStatus(context, request);
    case IOCTL_SERIAL_GET_MODEMSTATUS:
        return WriteRecord(request, context->modemStatus);
    case IOCTL_SERIAL_GET_PROPERTIES:
        return WriteRecord(request, context->properties);
    case IOCTL_SERIAL_SET_TIMEOUTS:
        return SetTimeouts(context, request);
    case IOCTL_SERIAL_GET_TIMEOUTS:
        return WriteRecord(request, context->timeouts);
    case IOCTL_SERIAL_PURGE:
        return Purge(context, request);
    case IOCTL_SERIAL_SET_QUEUE_SIZE:
        return SetQueueSize(context, request);
    case IOCTL_SERIAL_GET_DCB:
        return WriteRecord(request, context->dcb);
    case IOCTL_SERIAL_SET_DCB:
        // No blocked call needs waking here, unlike after new timeouts.
        return StoreRecord(request, context->dcb);
    case IOCTL_PSL_NOTIFY:
        return ProcessEnded(context);
    default:
        return ControlOutcome::Failure(ERROR_INVALID_FUNCTION);
    }
}

} // namespace

extern "C" BOOL COM_IOControl(DWORD_PTR handle, DWORD code, PBYTE input, DWORD inputLength,
                              PBYTE output, DWORD outputLength, PDWORD outputCount) {
    OpenContext* context = AsOpenContext(handle);
    if (context == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const ControlRequest request{input, inputLength, output, outputLength, outputCount};
    ControlOutcome outcome;
    // WaitOnMask gets the context without the lock: a wait that kept it would shut out
    // SetWaitMask, the very request that ends the wait.
    if (code == IOCTL_SERIAL_WAIT_ON_MASK) {
        outcome = WaitOnMask(context, request);
    } else {
        DeviceContext* device = context->device;
        EnterCriticalSection(&device->lock);
        outcome = HandleRequest(context, code, request);
        LeaveCriticalSection(&device->lock);
    }
    // Set after the lock is left, so leaving it cannot disturb the code. A success, or a failure
    // keeping the last error, sets nothing here.
    if (outcome.setsLastError) {
        SetLastError(outcome.lastError);
    }
    return outcome.succeeded;
}
