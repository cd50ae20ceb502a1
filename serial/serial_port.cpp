// Opening, closing, reading, writing and purging a serial device.
#include "serial.h"

#include <string.h>

// A null handle means the port is closed; OpenPort never stores INVALID_HANDLE_VALUE, so the other
// operations need only the null test.
CSerial::CSerial() : lastError(0), handle(nullptr), lastEvents(0), eventMask(0) {}

CSerial::~CSerial() {
    // Qualified: an embedding record's override is already gone at this point.
    CSerial::ClosePort();
}

LONG CSerial::OpenPort(LPCWSTR name, DWORD receiveQueueSize, DWORD transmitQueueSize,
                       bool overlapped) {
    lastError = 0;
    if (handle != nullptr) {
        lastError = ERROR_ALREADY_INITIALIZED;
        return lastError;
    }
    // Share mode 0 makes the opening exclusive: until this handle is closed, another attempt to
    // open the device fails.
    HANDLE opened = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        lastError = static_cast<LONG>(GetLastError());
        return lastError;
    }
    // Stored before the set-up steps, since SetEventMask, SetReadMode and ClosePort all work on
    // this member.
    handle = opened;
    // Two zero sizes leave the driver's own queues in place; if either is given, both are passed
    // on.
    if (receiveQueueSize != 0 || transmitQueueSize != 0) {
        if (!SetupComm(handle, receiveQueueSize, transmitQueueSize)) {
            // The set-up's code is the result, not the close's 0.
            LONG setupError = static_cast<LONG>(GetLastError());
            ClosePort();
            lastError = setupError;
            return lastError;
        }
    }
    SetEventMask(EV_RXCHAR | EV_RXFLAG);
    SetReadMode(ReadModeNonBlocking);
    return lastError;
}

// Closing a closed port succeeds. Clearing the handle lets the destructor run after an explicit
// close without closing it twice, and lets OpenPort be used again.
LONG CSerial::ClosePort() {
    lastError = 0;
    if (handle != nullptr) {
        CloseHandle(handle);
        handle = nullptr;
    }
    return 0;
}

// Sends the characters up to the terminator but not the terminator itself, so text must be a
// terminated string.
LONG CSerial::WriteText(const char* text, LPDWORD count, LPOVERLAPPED overlapped, DWORD timeout) {
    CheckSyncArguments(overlapped, timeout);
    return Write(text, static_cast<DWORD>(strlen(text)), count, overlapped, timeout);
}

// A result of 0 does not promise that all the bytes went out: when a write time-out is set on the
// handle, count can be below length, and WriteAll relies on that to continue from the right byte.
// The count is zeroed before the first check, so it is also valid after a failure on a closed
// port.
LONG CSerial::Write(LPCVOID bytes, DWORD length, LPDWORD count, LPOVERLAPPED overlapped,
                    DWORD timeout) {
    CheckSyncArguments(overlapped, timeout);
    lastError = 0;
    DWORD unwanted = 0;
    LPDWORD written = count != nullptr ? count : &unwanted;
    *written = 0;
    if (handle == nullptr) {
        return FailNotOpen(TEXT("Device is not opened\n"));
    }
    if (!WriteFile(handle, bytes, length, written, nullptr)) {
        return FailPlatformCall(TEXT("CSerial::Write - Unable to write the data\n"));
    }
    return lastError;
}

// In the non-blocking mode set by OpenPort, an empty receive queue gives 0 with a count of 0, so
// callers must test the count as well as the result.
LONG CSerial::Read(LPVOID buffer, DWORD length, LPDWORD count, LPOVERLAPPED overlapped,
                   DWORD timeout) {
    CheckSyncArguments(overlapped, timeout);
    lastError = 0;
    DWORD unwanted = 0;
    LPDWORD received = count != nullptr ? count : &unwanted;
    *received = 0;
    if (handle == nullptr) {
        return FailNotOpen(TEXT("Error: Dispositivo no abierto\n"));
    }
    if (!ReadFile(handle, buffer, length, received, nullptr)) {
        return FailPlatformCall(TEXT("Error: No se puede leer el puerto serie\n"));
    }
    return lastError;
}

LONG CSerial::PurgeBuffers() {
    lastError = 0;
    if (handle == nullptr) {
        return FailNotOpen(TEXT("Error: Dispositivo no abierto\n"));
    }
    // Emptying the queues is best effort; an open port always reports success.
    PurgeComm(handle, PURGE_TXCLEAR | PURGE_RXCLEAR);
    return lastError;
}

LONG CSerial::FailNotOpen(LPCWSTR diagnostic) {
    lastError = ERROR_INVALID_HANDLE;
    if (diagnostic != nullptr) {
        OutputDebugStringW(diagnostic);
    }
    return lastError;
}

LONG CSerial::FailPlatformCall(LPCWSTR diagnostic) {
    // Fetched before the diagnostic is written, because a further platform call could replace the
    // code. For the same reason, callers come here directly after the call that failed.
    lastError = static_cast<LONG>(GetLastError());
    if (diagnostic != nullptr) {
        OutputDebugStringW(diagnostic);
    }
    return lastError;
}
