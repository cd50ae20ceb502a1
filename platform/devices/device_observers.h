// Telling the device observers what happened; called outside every device manager lock.
#pragma once

#include "devices/device_observer.h"

namespace platform::devices {

void NotifyDeviceActivated(const ActivatedDevice& device);
void NotifyDeviceOpened(const ActivatedDevice& device);
void NotifyDeviceDeactivating(const ActivatedDevice& device);

} // namespace platform::devices
