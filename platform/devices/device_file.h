// A file handle on a device: the open context its driver returned, as a kernel object.
#pragma once

#include <atomic>
#include <memory>

#include "devices/device.h"
#include "kernel/object.h"

namespace platform::devices {

class DeviceFile : public kernel::Object {
public:
    DeviceFile(std::shared_ptr<Device> device, DWORD_PTR openContext)
        : device_(std::move(device)), openContext_(openContext) {}

    // Close reaches the driver at once, even while another thread is blocked in a call on
    // this file: that is what wakes it. The object itself (and with it the driver library)
    // lives on until that call has returned.
    void HandleClosed() override { device_->CloseFile(*this); }

    DWORD_PTR OpenContext() const { return openContext_; }
    // Marks the file closed; true for the one caller that should call Close.
    bool MarkClosed() { return !closed_.exchange(true); }
    bool IsClosed() const { return closed_.load(); }

    // What Read and Write return for a failed transfer, as the driver's entry points do.
    static constexpr DWORD TransferFailed = 0xFFFFFFFFu;

    // The driver's Read, Write and IOControl; ERROR_INVALID_HANDLE once the file is closed
    // or its device stopped.
    DWORD Read(LPVOID buffer, DWORD count);
    DWORD Write(LPCVOID buffer, DWORD count);
    BOOL IoControl(DWORD code, PBYTE in, DWORD inSize, PBYTE out, DWORD outSize, PDWORD produced);

private:
    bool Usable() const;

    std::shared_ptr<Device> device_;
    DWORD_PTR openContext_;
    std::atomic<bool> closed_{false};
};

// The device file a handle names, or null with ERROR_INVALID_HANDLE.
std::shared_ptr<DeviceFile> ReferenceDeviceFile(HANDLE handle);

} // namespace platform::devices
