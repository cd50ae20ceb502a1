/*
 * Registers a virtual port's driver under its own numbered registry key, then proves the entry by
 * activating it once. Registration and probe build the key path with the same formatter, so the
 * probe activates exactly the key that was written. Registration has no result, so a probe run
 * after it is the way to learn whether the entry works.
 */
#include "virtual_port.h"

#include <stdio.h>
#include <string.h>

namespace {

const WCHAR DriverFile[] = TEXT("\\forkcom.dll");
const WCHAR DevicePrefix[] = TEXT("COM");

// REG_SZ data is sized in bytes with its terminator: "COM" gives (3 + 1) * 2 = 8.
DWORD TextSize(const WCHAR* text) {
    return static_cast<DWORD>((wcslen(text) + 1) * sizeof(WCHAR));
}

void SetTextValue(HKEY key, LPCWSTR name, const WCHAR* text) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), TextSize(text));
}

void SetNumberValue(HKEY key, LPCWSTR name, DWORD number) {
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
}

} // namespace

void FormatVirtualPortKey(WCHAR* buffer, size_t count, int port) {
    swprintf(buffer, count, TEXT("Drivers\\forkcom%d"), port);
}

void FormatPortName(WCHAR* buffer, size_t count, int port) {
    swprintf(buffer, count, TEXT("COM%d:"), port);
}

void RegisterVirtualPort(LONG port) {
    WCHAR keyPath[VirtualPortTextSize];
    FormatVirtualPortKey(keyPath, VirtualPortTextSize, port);
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, 0,
                        nullptr, &key, &disposition) != ERROR_SUCCESS) {
        return;
    }
    WCHAR friendlyName[VirtualPortTextSize];
    // The widest LONG takes 11 characters, so this text needs 4 + 11 + 9 + 1 = 25 of the 32.
    swprintf(friendlyName, VirtualPortTextSize, TEXT("COM:%d Forkline"), port);
    // A value that fails to be written stays missing or as it was; the probe tells.
    SetTextValue(key, TEXT("Dll"), DriverFile);
    SetTextValue(key, TEXT("Prefix"), DevicePrefix);
    SetTextValue(key, TEXT("FriendlyName"), friendlyName);
    SetNumberValue(key, TEXT("Index"), static_cast<DWORD>(port));
    RegCloseKey(key);
}

bool ProbeVirtualPort(LONG port) {
    WCHAR keyPath[VirtualPortTextSize];
    FormatVirtualPortKey(keyPath, VirtualPortTextSize, port);
    HANDLE device = ActivateDeviceEx(keyPath, nullptr, 0, nullptr);
    if (device == nullptr) {
        OutputDebugStringW(TEXT("Fallo ActivateDeviceEx\n"));
        return false;
    }
    // The handle was needed only as proof; keeping it would leave the device active.
    DeactivateDevice(device);
    return true;
}
