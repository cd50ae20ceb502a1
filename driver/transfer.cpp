/*
 * Screens a transfer by count, handle and buffer, and looks at the busy flag only once it holds
 * the lock that guards it. A refusal gives the lock back, so a null return leaves the caller
 * nothing to undo.
 */
#include "transfer.h"

OpenContext* BeginTransfer(DWORD_PTR handle, LPCVOID buffer, DWORD count, TransferKind kind,
                           DWORD& refused) {
    refused = FailedTransfer;
    // Tested first, so a call for no bytes returns 0 even with a null handle and buffer.
    if (count == 0) {
        refused = 0;
        return nullptr;
    }
    OpenContext* context = AsOpenContext(handle);
    if (context == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DeviceContext* device = context->device;
    EnterCriticalSection(&device->lock);
    const DWORD busy = kind == TransferKind::Read ? context->readBusy : context->writeBusy;
    if (busy) {
        LeaveCriticalSection(&device->lock);
        SetLastError(ERROR_INVALID_ACCESS);
        return nullptr;
    }
    return context;
}

DWORD ReportTransfer(const TransferOutcome& outcome) {
    if (outcome.lastError != KeepLastError) {
        SetLastError(outcome.lastError);
    }
    return outcome.result;
}
