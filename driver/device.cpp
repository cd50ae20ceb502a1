// The lifecycle entry points: a device per activation, at most two openers per device,
// paired so that what one writes the other reads.
#include "forkcom.h"

#include "aborts.h"
#include "device_context.h"
#include "open_context.h"
#include "receive_buffer.h"

namespace {

// Grows both receive buffers so each holds its own receive queue plus the other's
// transmit queue. On failure the newcomer is not linked and the older opener is unchanged.
bool PairWithOlderOpener(OpenContext* newcomer, OpenContext* older) {
    DWORD newcomerCapacity = 0;
    DWORD olderCapacity = 0;
    if (!ReceiveCapacity(newcomer->inQueueSize, older->outQueueSize, newcomerCapacity) ||
        !ReceiveCapacity(older->inQueueSize, newcomer->outQueueSize, olderCapacity)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    if (!ResizeReceiveBuffer(newcomer, newcomerCapacity) ||
        !ResizeReceiveBuffer(older, olderCapacity)) {
        return false;
    }
    newcomer->peer = older;
    older->peer = newcomer;
    return true;
}

// The survivor of a pair is alone again: its buffer shrinks back to its own receive queue
// and the bytes its former peer sent and it did not read are dropped.
void UnpairSurvivor(OpenContext* survivor) {
    survivor->peer = nullptr;
    DWORD capacity = 0;
    if (ReceiveCapacity(survivor->inQueueSize, 0, capacity)) {
        ResizeReceiveBuffer(survivor, capacity);
    }
    survivor->rxCount = 0;
    SignalRoom(survivor);
}

void RemoveFromSlots(DeviceContext* device, const OpenContext* context) {
    for (LONG slot = 0; slot < device->openCount; ++slot) {
        if (device->openContexts[slot] != context) {
            continue;
        }
        for (LONG later = slot + 1; later < device->openCount; ++later) {
            device->openContexts[later - 1] = device->openContexts[later];
        }
        --device->openCount;
        device->openContexts[device->openCount] = nullptr;
        return;
    }
}

} // namespace

extern "C" DWORD_PTR COM_Init(LPCWSTR activeKey, LPCVOID busContext) {
    auto* device = static_cast<DeviceContext*>(LocalAlloc(LPTR, sizeof(DeviceContext)));
    if (device == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    InitializeCriticalSection(&device->lock);
    return reinterpret_cast<DWORD_PTR>(device);
}

extern "C" BOOL COM_Deinit(DWORD_PTR handle) {
    DeviceContext* device = AsDeviceContext(handle);
    if (device == nullptr) {
        return TRUE;
    }
    EnterCriticalSection(&device->lock);
    for (LONG slot = 0; slot < device->openCount; ++slot) {
        OpenContext*& context = device->openContexts[slot];
        AbortEveryCall(context);
        if (RetireOpenContext(context)) {
            ReleaseOpenContext(context);
        }
        context = nullptr;
    }
    device->openCount = 0;
    device->deinitialised = TRUE;
    // Contexts that calls in flight still hold keep the device; the last of those calls
    // frees it on its way out.
    const bool unused = device->unfreedContexts == 0;
    LeaveCriticalSection(&device->lock);
    if (unused) {
        DestroyDevice(device);
    }
    return TRUE;
}

extern "C" DWORD_PTR COM_Open(DWORD_PTR handle, DWORD accessCode, DWORD shareMode) {
    DeviceContext* device = AsDeviceContext(handle);
    if (device == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    EnterCriticalSection(&device->lock);
    if (device->openCount >= 2) {
        LeaveCriticalSection(&device->lock);
        SetLastError(ERROR_NO_SYSTEM_RESOURCES);
        return 0;
    }
    OpenContext* context = CreateOpenContext(device);
    if (context == nullptr) {
        LeaveCriticalSection(&device->lock);
        return 0;
    }
    if (device->openCount > 0 && !PairWithOlderOpener(context, device->openContexts[0])) {
        ReleaseOpenContext(context);
        LeaveCriticalSection(&device->lock);
        return 0;
    }
    device->openContexts[device->openCount] = context;
    ++device->openCount;
    ++device->unfreedContexts;
    LeaveCriticalSection(&device->lock);
    return reinterpret_cast<DWORD_PTR>(context);
}

extern "C" BOOL COM_Close(DWORD_PTR handle) {
    OpenContext* context = AsOpenContext(handle);
    if (context == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DeviceContext* device = context->device;
    EnterCriticalSection(&device->lock);
    AbortEveryCall(context);
    if (context->peer != nullptr) {
        UnpairSurvivor(context->peer);
    }
    RemoveFromSlots(device, context);
    const bool releaseNow = RetireOpenContext(context);
    LeaveCriticalSection(&device->lock);
    if (releaseNow) {
        ReleaseOpenContext(context);
    }
    return TRUE;
}
