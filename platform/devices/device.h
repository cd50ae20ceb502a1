// One activated device: its driver's device context and the files opened on it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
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

    // Calls Init; false (with the driver's last error, or ERROR_DLL_INIT_FAILED) when it
    // returns 0.
    bool Start(LPVOID busContext);
    // Calls Deinit once; every later call on the device's files fails.
    void Stop();

    // Calls Open; null with the driver's last error (ERROR_GEN_FAILURE when it set none)
    // when it returns 0, ERROR_DEV_NOT_EXIST when the device stopped.
    std::shared_ptr<DeviceFile> OpenFile(DWORD access, DWORD share);
    // Calls Close for a file that is still open on a running device.
    void CloseFile(DeviceFile& file);

    // Counts a Read, Write or IOControl as running in the driver for its whole length.
    class Call {
    public:
        explicit Call(Device& device);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        Device& device_;
    };
    // False once the device stopped or the process is ending; asked inside a Call.
    bool AdmitsCalls() const { return running_.load() && !refusing_.load(); }

    // Refuses every later Read, Write and IOControl; the calls already running go on.
    void RefuseCalls() { refusing_.store(true); }
    // Waits until no call runs in the driver any more, or the deadline passed; true when
    // none runs.
    bool AwaitCallsLeft(std::chrono::steady_clock::time_point deadline);

    // Process end, in this order: refuse new calls; IOCTL_PSL_NOTIFY to every open file;
    // wait (bounded) until the calls it woke have left the driver, so none is still on its
    // way into a context that Close frees; Close every open file.
    void NotifyProcessEnd();
    void AwaitNotifiedCallsLeft(std::chrono::steady_clock::time_point deadline);
    void CloseAllFiles();

private:
    std::vector<std::shared_ptr<DeviceFile>> OpenFiles();

    ActivatedDevice identity_;
    std::shared_ptr<DriverLibrary> library_;
    DWORD_PTR initContext_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<bool> refusing_{false};
    std::atomic<int> callsInFlight_{0};
    // Threads in AwaitCallsLeft: only then does the last call to leave take drainLock_ (a
    // port's every read and write would otherwise lock and signal it).
    std::atomic<int> drainWaiters_{0};
    std::mutex drainLock_;
    std::condition_variable callLeft_;
    std::mutex lifecycle_;
    std::vector<std::weak_ptr<DeviceFile>> files_; // guarded by lifecycle_
};

} // namespace platform::devices
