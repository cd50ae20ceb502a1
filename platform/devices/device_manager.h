// The device manager: the activated devices, by device handle and by device name.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "devices/device.h"

namespace platform::devices {

class DeviceManager {
public:
    static DeviceManager& Instance();

    // Reads the key, loads its library, calls Init and makes the name reachable. Returns the
    // device handle, or null with the last error set.
    HANDLE Activate(std::u16string_view keyPath, LPVOID busContext, bool builtIn);
    // Calls Deinit and forgets the device; FALSE with ERROR_INVALID_HANDLE for a handle that
    // names no active device.
    BOOL Deactivate(HANDLE deviceHandle);
    // The running device of that name (letters in any case), or null.
    std::shared_ptr<Device> Find(std::u16string_view name);

    // Process end: PSL_NOTIFY to every open file, Close every one, then Deinit every device.
    // Later activations fail with ERROR_NOT_READY.
    void Shutdown();

private:
    DeviceManager() = default;

    bool Reserve(const std::u16string& foldedName);
    void Unreserve(const std::u16string& foldedName);
    HANDLE Publish(const std::u16string& foldedName, std::shared_ptr<Device> device);
    std::vector<std::shared_ptr<Device>> TakeAll();

    std::mutex lock_;
    // A reserved name maps to null while its device is being started.
    std::map<std::u16string, std::shared_ptr<Device>> byName_;
    std::map<uintptr_t, std::shared_ptr<Device>> byHandle_;
    uintptr_t activations_ = 0;
    bool shutDown_ = false;
};

} // namespace platform::devices
