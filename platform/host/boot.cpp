#include "host/boot.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <winreg.h>

#include "devices/device_manager.h"
#include "host/driver_install.h"
#include "kernel/host_settings.h"
#include "kernel/shutdown.h"
#include "kernel/utf.h"
#include "ports/builtin_ports.h"

namespace platform::host {
namespace {

constexpr const WCHAR* BuiltInKey = u"Drivers\\BuiltIn";
constexpr DWORD LongestKeyName = 256;

std::vector<std::u16string> SubkeysOf(HKEY parent, const WCHAR* path) {
    std::vector<std::u16string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return names;
    }
    for (DWORD index = 0;; ++index) {
        WCHAR name[LongestKeyName] = {};
        DWORD length = LongestKeyName;
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
}

// Deletes the subkeys first, whether or not the registry deletes a whole subtree at once.
void DeleteTree(const std::u16string& path) {
    for (const std::u16string& child : SubkeysOf(HKEY_LOCAL_MACHINE, path.c_str())) {
        DeleteTree(path + u"\\" + child);
    }
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
}

void ActivateBuiltInDevices() {
    for (const std::u16string& child : SubkeysOf(HKEY_LOCAL_MACHINE, BuiltInKey)) {
        std::u16string path = std::u16string(BuiltInKey) + u"\\" + child;
        if (devices::DeviceManager::Instance().Activate(path, nullptr, true) == nullptr) {
            fprintf(stderr, "forkline: cannot activate the built-in device %s (error %u)\n",
                    Utf16ToUtf8(path).c_str(), static_cast<unsigned>(GetLastError()));
        }
    }
}

void Boot() {
    kernel::AtShutdown(kernel::ShutdownStage::Devices,
                       [] { devices::DeviceManager::Instance().Shutdown(); });
    InstallDrivers(DriverSourceFolder(), GetHostSettings().rootFolder);
    // The built-in ports are the host's of this boot, never those a registry file remembers.
    DeleteTree(BuiltInKey);
    ports::RegisterBuiltInPorts();
    ActivateBuiltInDevices();
}

} // namespace

// The boot itself activates devices, and a driver's Init or a device observer may open a
// device in turn: those calls find the device manager ready enough and must not wait for
// the boot they are part of.
thread_local bool bootingOnThisThread = false;

void BootDevice() {
    if (bootingOnThisThread) {
        return;
    }
    static std::once_flag booted;
    DWORD error = GetLastError();
    std::call_once(booted, [] {
        bootingOnThisThread = true;
        Boot();
        bootingOnThisThread = false;
    });
    SetLastError(error);
}

} // namespace platform::host
