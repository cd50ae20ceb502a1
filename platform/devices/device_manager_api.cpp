// ActivateDeviceEx and DeactivateDevice.
#include <devmgr.h>
#include <winbase.h>

#include "devices/device_manager.h"
#include "devices/first_use.h"
#include "kernel/entry_guard.h"
#include "kernel/utf.h"

// The registry entries to add to the active key are not kept: this device manager has no
// active keys. Init receives the device key's own path.
WINBASEAPI HANDLE WINAPI ActivateDeviceEx(LPCWSTR activeKey, LPCVOID regEnts, DWORD regEntCount,
                                          LPVOID deviceParameter) try {
    platform::devices::EnsureDeviceReady();
    if (activeKey == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return platform::devices::DeviceManager::Instance().Activate(platform::WideView(activeKey),
                                                                 deviceParameter, false);
} catch (...) {
    return platform::kernel::FailedCall<HANDLE>(nullptr);
}

WINBASEAPI BOOL WINAPI DeactivateDevice(HANDLE device) try {
    platform::devices::EnsureDeviceReady();
    return platform::devices::DeviceManager::Instance().Deactivate(device);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}
