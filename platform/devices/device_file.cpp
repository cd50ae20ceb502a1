/*
 * Passes transfers on a device file to the driver's entry points, with the context the driver
 * returned at open. Each transfer counts itself with Device::Call, then asks Usable, and only then
 * enters the driver; ReferenceDeviceFile finds the file behind a handle.
 */
#include "devices/device_file.h"

namespace platform::devices {

bool DeviceFile::Usable() const {
    if (closed_.load() || !device_->AdmitsCalls()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

DWORD DeviceFile::Read(LPVOID buffer, DWORD count) {
    // Counting must come before the check: a thread that awaits the count after RefuseCalls then
    // either sees this call or has it refused.
    Device::Call call(*device_);
    if (!Usable()) {
        return TransferFailed;
    }
    return device_->Entries().read(openContext_, buffer, count);
}

DWORD DeviceFile::Write(LPCVOID buffer, DWORD count) {
    Device::Call call(*device_);
    if (!Usable()) {
        return TransferFailed;
    }
    return device_->Entries().write(openContext_, buffer, count);
}

BOOL DeviceFile::IoControl(DWORD code, PBYTE in, DWORD inSize, PBYTE out, DWORD outSize,
                           PDWORD produced) {
    Device::Call call(*device_);
    if (!Usable()) {
        return FALSE;
    }
    return device_->Entries().ioControl(openContext_, code, in, inSize, out, outSize, produced);
}

std::shared_ptr<DeviceFile> ReferenceDeviceFile(HANDLE handle) {
    auto file = kernel::ReferenceHandleAs<DeviceFile>(handle);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return file;
}

} // namespace platform::devices
