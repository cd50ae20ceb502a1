// CreateFileW, ReadFile, WriteFile and DeviceIoControl on device names and device files.
#include <fileapi.h>
#include <winbase.h>

#include "devices/device_file.h"
#include "devices/device_manager.h"
#include "devices/device_observers.h"
#include "devices/first_use.h"
#include "kernel/entry_guard.h"
#include "kernel/utf.h"

namespace {

using platform::devices::DeviceFile;

// Overlapped I/O is not supported; a buffer pointer must be given for a non-zero size.
bool CheckTransfer(const void* buffer, DWORD size, const OVERLAPPED* overlapped) {
    // A null buffer passes with size 0 but fails with size 4, before the driver is called.
    if (overlapped != nullptr || (buffer == nullptr && size != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// Turns the null of a failed insert into INVALID_HANDLE_VALUE, the failure value CreateFileW has
// to return.
HANDLE PublishFile(std::shared_ptr<DeviceFile> file) {
    HANDLE handle = platform::kernel::InsertHandle(file);
    if (handle == nullptr) {
        // The file is already open at this point, so it is told that its handle is gone; the
        // insert's error is saved first because that call may change it.
        DWORD error = GetLastError();
        file->HandleClosed();
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

} // namespace

// Only device names ("COM3:") name files on this platform. Creation disposition, flags and
// template do not apply to devices.
WINBASEAPI HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                     LPSECURITY_ATTRIBUTES attributes, DWORD creationDisposition,
                                     DWORD flagsAndAttributes, HANDLE templateFile) try {
    // Must come before Find: the hook may activate the very device being opened, and without it a
    // first open could end in ERROR_FILE_NOT_FOUND.
    platform::devices::EnsureDeviceReady();
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto device = platform::devices::DeviceManager::Instance().Find(platform::WideView(fileName));
    // A name that is only reserved, because its device is still starting, also comes back as null
    // and is reported as not found.
    if (!device) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::shared_ptr<DeviceFile> file = device->OpenFile(desiredAccess, shareMode);
    if (!file) {
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = PublishFile(std::move(file));
    if (handle != INVALID_HANDLE_VALUE) {
        // Observers run on this thread and may change the last error, so the caller gets back the
        // code that stood before they were told.
        DWORD error = GetLastError();
        platform::devices::NotifyDeviceOpened(device->Identity());
        SetLastError(error);
    }
    return handle;
} catch (...) {
    // Exceptions stop here instead of crossing the API boundary; callers see this function's own
    // failure value.
    return platform::kernel::FailedCall(INVALID_HANDLE_VALUE);
}

WINBASEAPI BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                                LPOVERLAPPED overlapped) try {
    // Cleared before any check, so a call that fails reports 0 bytes rather than whatever the
    // caller's variable held.
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    auto deviceFile = platform::devices::ReferenceDeviceFile(file);
    // The handle is checked first, so with both a bad handle and a bad buffer the handle's error
    // is the one reported.
    if (!deviceFile || !CheckTransfer(buffer, bytesToRead, overlapped)) {
        return FALSE;
    }
    DWORD transferred = deviceFile->Read(buffer, bytesToRead);
    // TransferFailed shares the DWORD return value with real counts, so it is filtered out before
    // anything is stored as a byte count.
    if (transferred == DeviceFile::TransferFailed) {
        return FALSE;
    }
    if (bytesRead != nullptr) {
        *bytesRead = transferred;
    }
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite,
                                 LPDWORD bytesWritten, LPOVERLAPPED overlapped) try {
    if (bytesWritten != nullptr) {
        *bytesWritten = 0;
    }
    auto deviceFile = platform::devices::ReferenceDeviceFile(file);
    if (!deviceFile || !CheckTransfer(buffer, bytesToWrite, overlapped)) {
        return FALSE;
    }
    DWORD transferred = deviceFile->Write(buffer, bytesToWrite);
    // As in ReadFile, the failure value never reaches bytesWritten, which keeps the 0 set above.
    if (transferred == DeviceFile::TransferFailed) {
        return FALSE;
    }
    if (bytesWritten != nullptr) {
        *bytesWritten = transferred;
    }
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer,
                                       DWORD inBufferSize, LPVOID outBuffer, DWORD outBufferSize,
                                       LPDWORD bytesReturned, LPOVERLAPPED overlapped) try {
    auto deviceFile = platform::devices::ReferenceDeviceFile(device);
    // Each buffer is checked against its own size; overlapped needs testing only once, so the
    // second check gets null.
    if (!deviceFile || !CheckTransfer(inBuffer, inBufferSize, overlapped) ||
        !CheckTransfer(outBuffer, outBufferSize, nullptr)) {
        return FALSE;
    }
    return deviceFile->IoControl(ioControlCode, static_cast<PBYTE>(inBuffer), inBufferSize,
                                 static_cast<PBYTE>(outBuffer), outBufferSize, bytesReturned);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}
