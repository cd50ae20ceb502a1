/*
 * Counts decide when a context and its device are freed, since a call may still be waiting on a
 * context that has been closed. COM_Open links and counts what CreateOpenContext returns. A call
 * raises callsInFlight before its wait, and whichever comes last, the closing or the last
 * returning call, takes the context off unfreedContexts and sees to its release. These counts are
 * changed under the device lock.
 */
#include "open_context.h"

#include "defaults.h"

namespace {

// Starts unsignalled; a signal releases one waiter and then clears itself.
HANDLE CreateAutoResetEvent() {
    return CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

void CreateEvents(OpenContext* context) {
    context->maskRxEvent = CreateAutoResetEvent();
    context->maskTxEvent = CreateAutoResetEvent();
    context->maskAbortEvent = CreateAutoResetEvent();
    context->readDataEvent = CreateAutoResetEvent();
    context->readAbortEvent = CreateAutoResetEvent();
    context->writeRoomEvent = CreateAutoResetEvent();
    context->writeAbortEvent = CreateAutoResetEvent();
}

bool HasEveryEvent(const OpenContext* context) {
    return context->maskRxEvent != nullptr && context->maskTxEvent != nullptr &&
           context->maskAbortEvent != nullptr && context->readDataEvent != nullptr &&
           context->readAbortEvent != nullptr && context->writeRoomEvent != nullptr &&
           context->writeAbortEvent != nullptr;
}

void CloseEvent(HANDLE& event) {
    if (event != nullptr) {
        CloseHandle(event);
        event = nullptr;
    }
}

} // namespace

OpenContext* CreateOpenContext(DeviceContext* device) {
    auto* context = static_cast<OpenContext*>(LocalAlloc(LPTR, sizeof(OpenContext)));
    if (context == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    context->inQueueSize = DefaultQueueSize;
    context->outQueueSize = DefaultQueueSize;
    context->rxCapacity = DefaultQueueSize;
    context->rxBuffer = static_cast<BYTE*>(LocalAlloc(LPTR, DefaultQueueSize));
    CreateEvents(context);
    FillDefaultProperties(context->properties);
    FillDefaultTimeouts(context->timeouts);
    FillDefaultDcb(context->dcb);
    context->device = device;
    if (context->rxBuffer == nullptr || !HasEveryEvent(context)) {
        // Copes with a half-built context, as events that failed are null. The error is set
        // afterwards so that the cleanup calls cannot overwrite it. unfreedContexts is left alone,
        // because COM_Open raises it only for a context it keeps.
        ReleaseOpenContext(context);
        SetLastError(ERROR_NO_SYSTEM_RESOURCES);
        return nullptr;
    }
    return context;
}

void ReleaseOpenContext(OpenContext*& context) {
    if (context == nullptr) {
        return;
    }
    CloseEvent(context->maskRxEvent);
    CloseEvent(context->maskTxEvent);
    CloseEvent(context->maskAbortEvent);
    CloseEvent(context->readDataEvent);
    CloseEvent(context->readAbortEvent);
    CloseEvent(context->writeRoomEvent);
    CloseEvent(context->writeAbortEvent);
    if (context->rxBuffer != nullptr) {
        LocalFree(context->rxBuffer);
    }
    LocalFree(context);
    context = nullptr;
}

bool IsStillOpen(const OpenContext* context) {
    if (context->closed) {
        return false;
    }
    const DeviceContext* device = context->device;
    for (LONG slot = 0; slot < device->openCount; ++slot) {
        if (device->openContexts[slot] == context) {
            return true;
        }
    }
    return false;
}

void HoldForWait(OpenContext* context) {
    ++context->callsInFlight;
}

void LeaveAfterWait(OpenContext* context) {
    // Read now, because the context may be gone by the time the lock is left.
    DeviceContext* device = context->device;
    --context->callsInFlight;
    if (context->closed && context->callsInFlight == 0) {
        ReleaseOpenContext(context);
        --device->unfreedContexts;
    }
    // Decided under the lock: once it is left, another thread may free the device, so the record
    // must not be read again unless this call is the one to free it.
    const bool lastHolderOfDevice = device->deinitialised && device->unfreedContexts == 0;
    LeaveCriticalSection(&device->lock);
    if (lastHolderOfDevice) {
        DestroyDevice(device);
    }
}

bool RetireOpenContext(OpenContext* context) {
    context->closed = TRUE;
    context->peer = nullptr;
    // With two calls waiting this returns false; they lower the count from 2 to 1 to 0, and the
    // second one frees the context.
    if (context->callsInFlight != 0) {
        return false;
    }
    --context->device->unfreedContexts;
    return true;
}

void DestroyDevice(DeviceContext* device) {
    DeleteCriticalSection(&device->lock);
    LocalFree(device);
}
