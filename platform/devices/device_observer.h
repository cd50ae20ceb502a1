// Lets other parts of the platform follow the devices the device manager activates (the
// pty bridge publishes every program-activated serial port to the host).
#pragma once

#include <string>

namespace platform::devices {

struct ActivatedDevice {
    std::u16string name;  // the device name as programs open it, e.g. u"COM3:"
    std::u16string key;   // the registry key it was activated from, under HKLM
    bool builtIn = false; // activated from \Drivers\BuiltIn at boot
};

class DeviceObserver {
public:
    virtual ~DeviceObserver() = default;
    // Called after Init succeeded and the name is reachable.
    virtual void DeviceActivated(const ActivatedDevice& device) = 0;
    // Called after an open of the device succeeded, on the opening thread.
    virtual void DeviceOpened(const ActivatedDevice& device) {}
    // Called before Deinit, while the name is still reachable.
    virtual void DeviceDeactivating(const ActivatedDevice& device) = 0;
};

// Observers are called on the activating thread, outside the device manager's locks, in
// the order they were added. An observer is never removed.
void AddDeviceObserver(DeviceObserver* observer);

} // namespace platform::devices
