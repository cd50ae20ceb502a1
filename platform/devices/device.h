// One activated device: its driver's device context and the files opened on it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "devices/device_observer.h"
#include "devices/driver_library.h"

namespace platform::devices {

class DeviceFile;

// Open, Close, PSL_NOTIFY and Deinit reach the driver one at a time under the device's own
// lock, so a close can never race the Deinit that frees its context. Read, Write and
// IOControl run without it: they may block, and a close must be able to wake them.
class Device : public std::enable_shared_from_this<Device> {
public:
    Device(ActivatedDevice identity, std::shared_ptr<DriverLibrary> library)
        : identity_(std::move(identity)), library_(std::move(library)) {}
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const ActivatedDevice& Identity() const { return identity_; }
    const EntryPoints& Entries() const { return library_->Entries(); }
    std::shared_ptr<DriverLibrary> Library() const { return library_; }

    // Calls Init; false (with the driver's last error, or ERROR_DLL_INIT_FAILED) when it
    // returns 0.
    bool Start(LPVOID busContext);
    // Calls Deinit once; every later call on the device's files fails.
    void Stop();
    bool IsRunning() const { return running_.load(); }
    DWORD_PTR InitContext() const { return initContext_; }

    // Calls Open; null with the driver's last error when it returns 0 or the device stopped.
    std::shared_ptr<DeviceFile> OpenFile(DWORD access, DWORD share);
    // Calls Close for a file that is still open on a running device.
    void CloseFile(DeviceFile& file);

    // Process end: IOCTL_PSL_NOTIFY to every open file, then (CloseAllFiles) Close.
    void NotifyProcessEnd();
    void CloseAllFiles();

private:
    std::vector<std::shared_ptr<DeviceFile>> OpenFiles();

    ActivatedDevice identity_;
    std::shared_ptr<DriverLibrary> library_;
    DWORD_PTR initContext_ = 0;
    std::atomic<bool> running_{false};
    std::mutex lifecycle_;
    std::vector<std::weak_ptr<DeviceFile>> files_; // guarded by lifecycle_
};

} // namespace platform::devices
