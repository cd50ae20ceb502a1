#include "boot/boot.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include <winreg.h>

#include "boot/driver_install.h"
#include "boot/mqtt_settings_check.h"
#include "devices/device_manager.h"
#include "devices/first_use.h"
#include "kernel/host_settings.h"
#include "kernel/shutdown.h"
#include "kernel/utf.h"
#include "ports/builtin_ports.h"
#include "ports/port_list.h"
#include "publish/publisher.h"

namespace platform::boot {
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

std::atomic<bool> refused{false};

// Why the device must not come up: the host settings' own refusal, or built-in ports the
// program could not run beside.
std::string Refusal() {
    const HostSettings& settings = GetHostSettings();
    if (!settings.refusal.empty() || !settings.portsGiven) {
        return settings.refusal;
    }
    return ports::BuiltInPortsRefusal(settings.ports);
}

void Boot() {
    // Nothing is installed, activated or published with settings that forbid it.
    if (const std::string refusal = Refusal(); !refusal.empty()) {
        fprintf(stderr, "forkline: %s\n", refusal.c_str());
        refused = true;
        return;
    }
    if (const std::vector<std::string> refusals = MqttRefusals(GetHostSettings());
        !refusals.empty()) {
        for (const std::string& refusal : refusals) {
            fprintf(stderr, "%s\n", refusal.c_str());
        }
        refused = true;
        return;
    }
    kernel::AtShutdown(kernel::ShutdownStage::Devices,
                       [] { devices::DeviceManager::Instance().Shutdown(); });
    InstallDrivers(DriverSourceFolder(), GetHostSettings().rootFolder);
    // The built-in ports are the host's of this boot, never those a registry file remembers.
    DeleteTree(BuiltInKey);
    ports::RegisterBuiltInPorts();
    // Program-activated ports appear on the host from now on; built-in ones never do.
    publish::StartPortPublishing();
    ActivateBuiltInDevices();
}

// A program that reaches the device API before its main() booted (a test, a library) still
// finds the device up.
const struct FirstUseHookInstaller {
    FirstUseHookInstaller() { devices::SetFirstUseHook(&Boot); }
} firstUseHookInstaller;

} // namespace

bool BootDevice() {
    devices::EnsureDeviceReady();
    return !refused;
}

} // namespace platform::boot
