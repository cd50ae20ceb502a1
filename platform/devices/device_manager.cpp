#include "devices/device_manager.h"

#include "devices/device_key.h"
#include "devices/device_observers.h"

namespace platform::devices {
namespace {

// Device handles are odd, so they never name a slot of the handle table (whose values are
// multiples of four), and they are never reused.
HANDLE DeviceHandleOf(uintptr_t activation) {
    return reinterpret_cast<HANDLE>(activation * 2 + 1);
}

// Takes back one step of an activation when it goes out of scope, unless the activation kept
// it: whichever later step fails or throws, nothing of the attempt is left behind.
template <typename Undo> class UnlessKept {
public:
    explicit UnlessKept(Undo undo) : undo_(std::move(undo)) {}
    ~UnlessKept() {
        if (!kept_) {
            undo_();
        }
    }
    UnlessKept(const UnlessKept&) = delete;
    UnlessKept& operator=(const UnlessKept&) = delete;

    void Keep() { kept_ = true; }

private:
    Undo undo_;
    bool kept_ = false;
};

} // namespace

DeviceManager& DeviceManager::Instance() {
    // Never destroyed: other threads may still use devices while the process ends.
    static auto* manager = new DeviceManager;
    return *manager;
}

bool DeviceManager::Reserve(const std::u16string& foldedName) {
    std::lock_guard guard(lock_);
    if (shutDown_) {
        SetLastError(ERROR_NOT_READY);
        return false;
    }
    if (!byName_.try_emplace(foldedName, nullptr).second) {
        SetLastError(ERROR_DEVICE_IN_USE);
        return false;
    }
    return true;
}

void DeviceManager::Unreserve(const std::u16string& foldedName) {
    std::lock_guard guard(lock_);
    byName_.erase(foldedName);
}

HANDLE DeviceManager::Publish(const std::u16string& foldedName, std::shared_ptr<Device> device) {
    std::lock_guard guard(lock_);
    if (shutDown_) {
        return nullptr;
    }
    uintptr_t activation = ++activations_;
    byHandle_[activation] = device;
    // The name is reserved, so this allocates nothing and cannot fail.
    byName_[foldedName] = std::move(device);
    return DeviceHandleOf(activation);
}

HANDLE DeviceManager::Activate(std::u16string_view keyPath, LPVOID busContext, bool builtIn) {
    DWORD error = ERROR_SUCCESS;
    std::optional<DeviceKey> key = ReadDeviceKey(keyPath, error);
    if (!key) {
        SetLastError(error);
        return nullptr;
    }
    ActivatedDevice identity{key->DeviceName(), std::u16string(keyPath), builtIn};
    std::u16string foldedName = FoldDeviceName(identity.name);
    if (!Reserve(foldedName)) {
        return nullptr;
    }
    UnlessKept reservation([&] { Unreserve(foldedName); });
    std::shared_ptr<DriverLibrary> library = DriverLibrary::Load(key->dll, key->prefix, error);
    if (!library) {
        SetLastError(error);
        return nullptr;
    }
    auto device = std::make_shared<Device>(identity, std::move(library));
    if (!device->Start(busContext)) {
        error = GetLastError();
        device.reset();
        SetLastError(error);
        return nullptr;
    }
    UnlessKept started([&] { device->Stop(); });
    HANDLE handle = Publish(foldedName, device);
    if (handle == nullptr) {
        // The process began to end while Init ran; the shutdown no longer sees this device.
        started.Keep();
        device->Stop();
        SetLastError(ERROR_NOT_READY);
        return nullptr;
    }
    reservation.Keep();
    started.Keep();
    try {
        NotifyDeviceActivated(identity);
    } catch (...) {
        Deactivate(handle);
        throw;
    }
    return handle;
}

BOOL DeviceManager::Deactivate(HANDLE deviceHandle) {
    auto value = reinterpret_cast<uintptr_t>(deviceHandle);
    std::shared_ptr<Device> device;
    {
        std::lock_guard guard(lock_);
        auto found = value % 2 == 1 ? byHandle_.find(value / 2) : byHandle_.end();
        if (found == byHandle_.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        device = std::move(found->second);
        byHandle_.erase(found);
    }
    NotifyDeviceDeactivating(device->Identity());
    {
        std::lock_guard guard(lock_);
        auto named = byName_.find(FoldDeviceName(device->Identity().name));
        if (named != byName_.end() && named->second == device) {
            byName_.erase(named);
        }
    }
    // Deinit releases every context of the device at once. A call that was let in just
    // before is given a moment to reach the driver (where Deinit wakes it) rather than
    // arrive after it; a call blocked in the driver only makes this wait its full length.
    device->RefuseCalls();
    device->AwaitCallsLeft(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    device->Stop();
    return TRUE;
}

std::shared_ptr<Device> DeviceManager::Find(std::u16string_view name) {
    std::lock_guard guard(lock_);
    auto found = byName_.find(FoldDeviceName(name));
    if (found == byName_.end() || !found->second) {
        return nullptr;
    }
    return found->second;
}

std::vector<std::shared_ptr<Device>> DeviceManager::TakeAll() {
    std::lock_guard guard(lock_);
    shutDown_ = true;
    std::vector<std::shared_ptr<Device>> devices;
    for (auto& [activation, device] : byHandle_) {
        devices.push_back(std::move(device));
    }
    byHandle_.clear();
    byName_.clear();
    return devices;
}

void DeviceManager::Shutdown() {
    KeepDriverLibrariesLoaded();
    std::vector<std::shared_ptr<Device>> devices = TakeAll();
    for (const std::shared_ptr<Device>& device : devices) {
        device->RefuseCalls();
    }
    for (const std::shared_ptr<Device>& device : devices) {
        device->NotifyProcessEnd();
    }
    // A driver that ignores the notice holds the end up for this long at most.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (const std::shared_ptr<Device>& device : devices) {
        device->AwaitNotifiedCallsLeft(deadline);
    }
    for (const std::shared_ptr<Device>& device : devices) {
        device->CloseAllFiles();
    }
    // Devices activated last go first, as they may sit on the ones activated before them.
    for (auto device = devices.rbegin(); device != devices.rend(); ++device) {
        NotifyDeviceDeactivating((*device)->Identity());
        (*device)->Stop();
    }
}

} // namespace platform::devices
