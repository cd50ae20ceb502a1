/*
 * Keeps one process-wide list of observer pointers and passes each device event to them in the
 * order they were added. Every Notify function copies the list under its mutex, then calls the
 * observers from that copy with no lock held. The list does not own the observers, so each must
 * outlive the last notification.
 */
#include "devices/device_observers.h"

#include <mutex>
#include <vector>

namespace platform::devices {
namespace {

class ObserverList {
public:
    void Add(DeviceObserver* observer) {
        std::lock_guard guard(lock_);
        observers_.push_back(observer);
    }
    std::vector<DeviceObserver*> Snapshot() {
        std::lock_guard guard(lock_);
        // Working from a copy lets a callback add another observer without deadlocking on lock_;
        // the newcomer first hears the next event.
        return observers_;
    }

private:
    std::mutex lock_;
    std::vector<DeviceObserver*> observers_;
};

ObserverList& Observers() {
    // Never destroyed: devices may still be deactivated while the process ends.
    static auto* observers = new ObserverList;
    return *observers;
}

} // namespace

void AddDeviceObserver(DeviceObserver* observer) {
    Observers().Add(observer);
}

void NotifyDeviceActivated(const ActivatedDevice& device) {
    for (DeviceObserver* observer : Observers().Snapshot()) {
        observer->DeviceActivated(device);
    }
}

void NotifyDeviceOpened(const ActivatedDevice& device) {
    for (DeviceObserver* observer : Observers().Snapshot()) {
        observer->DeviceOpened(device);
    }
}

void NotifyDeviceDeactivating(const ActivatedDevice& device) {
    for (DeviceObserver* observer : Observers().Snapshot()) {
        observer->DeviceDeactivating(device);
    }
}

} // namespace platform::devices
