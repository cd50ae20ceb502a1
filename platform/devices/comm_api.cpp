// The serial functions: each is one control request to the port's driver.
#include <commapi.h>
#include <winbase.h>

#include "devices/device_file.h"
#include "kernel/entry_guard.h"

namespace {

// Sends a request whose input is `in` (may be null) and whose output is `out`; fails with
// ERROR_INVALID_HANDLE for a handle that is no device file, and ERROR_INVALID_PARAMETER for a
// missing record or an overlapped request.
BOOL Request(HANDLE file, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
             bool recordGiven = true, const OVERLAPPED* overlapped = nullptr) {
    // The handle is tested first, so a bad handle is reported as such even when the record is
    // missing too. The reference keeps the device file alive until the request returns, whatever
    // other threads do with the handle.
    auto deviceFile = platform::devices::ReferenceDeviceFile(file);
    if (!deviceFile) {
        return FALSE;
    }
    // The request runs on the caller's thread until the driver returns, and nothing here would
    // complete an OVERLAPPED later, so one is refused rather than ignored.
    if (!recordGiven || overlapped != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The driver's byte count goes no further: callers learn only whether the request succeeded.
    DWORD produced = 0;
    return deviceFile->IoControl(code, static_cast<PBYTE>(const_cast<void*>(in)), inSize,
                                 static_cast<PBYTE>(out), outSize, &produced);
}

// The pointer type sets the input size, so `record` must have exactly the type the request takes:
// a DWORD mask sends four bytes, a char one. A null record fails in Request before the driver is
// called.
template <typename Record> BOOL Send(HANDLE file, DWORD code, const Record* record) {
    return Request(file, code, record, sizeof(Record), nullptr, 0, record != nullptr);
}

template <typename Record> BOOL Receive(HANDLE file, DWORD code, Record* record) {
    return Request(file, code, nullptr, 0, record, sizeof(Record), record != nullptr);
}

// Leaves `recordGiven` at its default, since the null buffers are intended here and must not be
// refused as a missing record.
BOOL Signal(HANDLE file, DWORD code) {
    return Request(file, code, nullptr, 0, nullptr, 0);
}

// EscapeCommFunction's codes and the requests they stand for; 0 for none.
DWORD EscapeRequest(DWORD function) {
    switch (function) {
    case SETXOFF:
        return IOCTL_SERIAL_SET_XOFF;
    case SETXON:
        return IOCTL_SERIAL_SET_XON;
    case SETRTS:
        return IOCTL_SERIAL_SET_RTS;
    case CLRRTS:
        return IOCTL_SERIAL_CLR_RTS;
    case SETDTR:
        return IOCTL_SERIAL_SET_DTR;
    case CLRDTR:
        return IOCTL_SERIAL_CLR_DTR;
    case SETBREAK:
        return IOCTL_SERIAL_SET_BREAK_ON;
    case CLRBREAK:
        return IOCTL_SERIAL_SET_BREAK_OFF;
    case SETIR:
        return IOCTL_SERIAL_ENABLE_IR;
    case CLRIR:
        return IOCTL_SERIAL_DISABLE_IR;
    default:
        return 0;
    }
}

} // namespace

WINBASEAPI BOOL WINAPI SetupComm(HANDLE file, DWORD inQueue, DWORD outQueue) try {
    // Both sizes travel in one record. It can live on the stack because the driver's entry point
    // has returned by the time Send does.
    SERIAL_QUEUE_SIZES sizes{inQueue, outQueue};
    return Send(file, IOCTL_SERIAL_SET_QUEUE_SIZE, &sizes);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI GetCommState(HANDLE file, LPDCB dcb) try {
    // The buffer size comes from the DCB type; the length field inside the caller's record is not
    // consulted here.
    return Receive(file, IOCTL_SERIAL_GET_DCB, dcb);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI SetCommState(HANDLE file, LPDCB dcb) try {
    return Send(file, IOCTL_SERIAL_SET_DCB, dcb);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI GetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) try {
    return Receive(file, IOCTL_SERIAL_GET_TIMEOUTS, timeouts);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts) try {
    return Send(file, IOCTL_SERIAL_SET_TIMEOUTS, timeouts);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI SetCommMask(HANDLE file, DWORD eventMask) try {
    // The parameter itself is the record, so its address is never null and a mask of 0 is passed
    // on like any other.
    return Send(file, IOCTL_SERIAL_SET_WAIT_MASK, &eventMask);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI GetCommMask(HANDLE file, LPDWORD eventMask) try {
    return Receive(file, IOCTL_SERIAL_GET_WAIT_MASK, eventMask);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI WaitCommEvent(HANDLE file, LPDWORD eventMask, LPOVERLAPPED overlapped) try {
    // Calls Request directly because Receive has no way to hand on `overlapped`. The thread stays
    // in the driver until it answers, and the device counts it as a running call meanwhile.
    return Request(file, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, eventMask, sizeof(DWORD),
                   eventMask != nullptr, overlapped);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI PurgeComm(HANDLE file, DWORD flags) try {
    return Send(file, IOCTL_SERIAL_PURGE, &flags);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI ClearCommError(HANDLE file, LPDWORD errors, LPCOMSTAT status) try {
    // Read into a local record so that either output may be null and neither is touched when the
    // request fails.
    SERIAL_DEV_STATUS deviceStatus{};
    if (!Receive(file, IOCTL_SERIAL_GET_COMMSTATUS, &deviceStatus)) {
        return FALSE;
    }
    if (errors != nullptr) {
        *errors = deviceStatus.Errors;
    }
    if (status != nullptr) {
        *status = deviceStatus.ComStat;
    }
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI GetCommModemStatus(HANDLE file, LPDWORD modemStatus) try {
    return Receive(file, IOCTL_SERIAL_GET_MODEMSTATUS, modemStatus);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI GetCommProperties(HANDLE file, LPCOMMPROP properties) try {
    return Receive(file, IOCTL_SERIAL_GET_PROPERTIES, properties);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI EscapeCommFunction(HANDLE file, DWORD function) try {
    // Looked up here only so that a bad handle takes precedence over a bad code, as in Request;
    // Signal makes its own lookup for the call.
    if (!platform::devices::ReferenceDeviceFile(file)) {
        return FALSE;
    }
    DWORD code = EscapeRequest(function);
    if (code == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Signal(file, code);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI SetCommBreak(HANDLE file) try {
    // The same request as EscapeCommFunction with SETBREAK; ClearCommBreak matches CLRBREAK.
    return Signal(file, IOCTL_SERIAL_SET_BREAK_ON);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI ClearCommBreak(HANDLE file) try {
    return Signal(file, IOCTL_SERIAL_SET_BREAK_OFF);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI TransmitCommChar(HANDLE file, char character) try {
    // Send deduces char here, so the input is exactly one byte.
    return Send(file, IOCTL_SERIAL_IMMEDIATE_CHAR, &character);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}
