#include "devices/device.h"

#include <algorithm>

#include <devmgr.h>

#include "devices/device_file.h"

namespace platform::devices {

bool Device::Start(LPVOID busContext) {
    std::lock_guard guard(lifecycle_);
    // Cleared first so that a code left by an earlier call is not taken for the driver's own.
    SetLastError(ERROR_SUCCESS);
    initContext_ = Entries().init(identity_.key.c_str(), busContext);
    if (initContext_ == 0) {
        if (GetLastError() == ERROR_SUCCESS) {
            SetLastError(ERROR_DLL_INIT_FAILED);
        }
        return false;
    }
    running_.store(true);
    return true;
}

void Device::Stop() {
    std::lock_guard guard(lifecycle_);
    // The exchange lets only one caller reach Deinit, and makes AdmitsCalls refuse new transfers
    // before the driver frees its context.
    if (!running_.exchange(false)) {
        return;
    }
    Entries().deinit(initContext_);
    files_.clear();
}

std::shared_ptr<DeviceFile> Device::OpenFile(DWORD access, DWORD share) {
    std::lock_guard guard(lifecycle_);
    if (!running_.load()) {
        SetLastError(ERROR_DEV_NOT_EXIST);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    DWORD_PTR openContext = Entries().open(initContext_, access, share);
    if (openContext == 0) {
        // A failed open must never read as success to a caller that only looks at the code.
        if (GetLastError() == ERROR_SUCCESS) {
            SetLastError(ERROR_GEN_FAILURE);
        }
        return nullptr;
    }
    // The driver's context is closed again when the file cannot be kept, memory running out
    // included.
    try {
        auto file = std::make_shared<DeviceFile>(shared_from_this(), openContext);
        // Expired entries are dropped on each open, which keeps the list from growing with files
        // long gone.
        std::erase_if(files_,
                      [](const std::weak_ptr<DeviceFile>& known) { return known.expired(); });
        files_.push_back(file);
        return file;
    } catch (...) {
        Entries().close(openContext);
        throw;
    }
}

void Device::CloseFile(DeviceFile& file) {
    std::lock_guard guard(lifecycle_);
    // After Deinit the driver has released every context itself.
    if (!file.MarkClosed() || !running_.load()) {
        return;
    }
    Entries().close(file.OpenContext());
    std::erase_if(files_, [&file](const std::weak_ptr<DeviceFile>& known) {
        auto alive = known.lock();
        return !alive || alive.get() == &file;
    });
}

std::vector<std::shared_ptr<DeviceFile>> Device::OpenFiles() {
    std::vector<std::shared_ptr<DeviceFile>> open;
    // Takes no lock itself: the caller must already hold `lifecycle_`, which is not recursive.
    for (const std::weak_ptr<DeviceFile>& known : files_) {
        if (auto file = known.lock(); file && !file->IsClosed()) {
            open.push_back(std::move(file));
        }
    }
    return open;
}

void Device::NotifyProcessEnd() {
    std::lock_guard guard(lifecycle_);
    if (!running_.load()) {
        return;
    }
    for (const std::shared_ptr<DeviceFile>& file : OpenFiles()) {
        Entries().ioControl(file->OpenContext(), IOCTL_PSL_NOTIFY, nullptr, 0, nullptr, 0, nullptr);
    }
}

Device::Call::Call(Device& device) : device_(device) {
    device_.callsInFlight_.fetch_add(1);
}

Device::Call::~Call() {
    // Sequentially consistent with the waiter's count and look: either it sees no call in
    // flight, or this sees it waiting.
    if (device_.callsInFlight_.fetch_sub(1) == 1 && device_.drainWaiters_.load() > 0) {
        std::lock_guard guard(device_.drainLock_);
        device_.callLeft_.notify_all();
    }
}

bool Device::AwaitCallsLeft(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock guard(drainLock_);
    drainWaiters_.fetch_add(1);
    const bool left =
        callLeft_.wait_until(guard, deadline, [this] { return callsInFlight_.load() == 0; });
    drainWaiters_.fetch_sub(1);
    return left;
}

void Device::AwaitNotifiedCallsLeft(std::chrono::steady_clock::time_point deadline) {
    // A call that was already past the door when PSL_NOTIFY went out may block afresh, so
    // the notice is repeated while calls remain.
    constexpr auto Renotify = std::chrono::milliseconds(100);
    // With 250 ms left, notices go out after about 100 and 200 ms; the third wait is cut to the
    // remaining 50 and ends the loop.
    while (!AwaitCallsLeft(std::min(deadline, std::chrono::steady_clock::now() + Renotify))) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return;
        }
        NotifyProcessEnd();
    }
}

void Device::CloseAllFiles() {
    std::lock_guard guard(lifecycle_);
    if (!running_.load()) {
        return;
    }
    for (const std::shared_ptr<DeviceFile>& file : OpenFiles()) {
        // The mark decides who closes: a handle closed later finds it set and does not call Close
        // again.
        if (file->MarkClosed()) {
            Entries().close(file->OpenContext());
        }
    }
    files_.clear();
}

} // namespace platform::devices
