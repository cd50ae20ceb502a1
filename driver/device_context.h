// The driver's two records: one DeviceContext per activated port, one OpenContext per
// opener. The device's lock guards every field of both records of a port.
#pragma once

#include <windows.h>

struct DeviceContext;

struct OpenContext {
    DeviceContext* device;
    OpenContext* peer;
    DWORD readBusy;
    DWORD writeBusy;
    DCB dcb;
    DWORD inQueueSize;
    DWORD outQueueSize;
    SERIAL_DEV_STATUS commStatus;
    COMMTIMEOUTS timeouts;
    COMMPROP properties;
    DWORD modemStatus;
    DWORD waitMask;
    HANDLE maskRxEvent;
    HANDLE maskTxEvent;
    HANDLE maskAbortEvent;
    HANDLE readDataEvent;
    HANDLE readAbortEvent;
    HANDLE writeRoomEvent;
    HANDLE writeAbortEvent;
    BYTE* rxBuffer;
    DWORD rxCapacity;
    DWORD rxCount;

    // 1 while a wait-on-mask of this context is in its wait; a second one is refused,
    // since both would share the same auto-reset events.
    DWORD maskBusy;
    // Calls that left the lock to wait on this context. The record, its events and its
    // buffer stay until the last of them is back, so none of them wakes into freed memory.
    LONG callsInFlight;
    // Set by COM_Close or COM_Deinit. A released record is kept while calls are in flight,
    // so no new context can take its address while they can still look at it.
    BOOL closed;
};

struct DeviceContext {
    CRITICAL_SECTION lock;
    LONG openCount;
    OpenContext* openContexts[2];

    // Open contexts not yet freed, including closed ones that calls in flight still hold;
    // the device is freed once it is deinitialised and this reaches 0.
    LONG unfreedContexts;
    BOOL deinitialised;
};

inline constexpr DWORD DefaultQueueSize = 512;
inline constexpr DWORD FailedTransfer = 0xFFFFFFFFu;

inline OpenContext* AsOpenContext(DWORD_PTR handle) {
    return reinterpret_cast<OpenContext*>(handle);
}
inline DeviceContext* AsDeviceContext(DWORD_PTR handle) {
    return reinterpret_cast<DeviceContext*>(handle);
}
