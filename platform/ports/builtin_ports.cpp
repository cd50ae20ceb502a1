/*
 * Chooses the built-in serial ports and writes a registry key for each. The list comes from the
 * host settings or from the devices found on the host, and problems met while building it are
 * printed before the first key is written. A key that cannot be written costs a line on standard
 * error and does not stop the ports after it. HostRegisterBuiltInPorts wraps this for callers
 * outside and ends any exception in FailedCall.
 */
#include "ports/builtin_ports.h"

#include <cstdio>
#include <string>
#include <vector>

#include <host/ports.h>
#include <windows.h>

#include "kernel/entry_guard.h"
#include "kernel/host_settings.h"
#include "kernel/utf.h"
#include "ports/host_ttys.h"
#include "ports/port_list.h"

namespace platform::ports {
namespace {

constexpr char HostDeviceFolder[] = "/dev";

LONG SetText(HKEY key, const char16_t* name, const std::string& value) {
    std::u16string text = Utf8ToUtf16(value);
    // The size is in bytes and counts the terminating null: "COM" takes (3 + 1) * 2 = 8.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

LONG SetNumber(HKEY key, const char16_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
}

void WriteKey(const BuiltInPort& port) {
    std::u16string path = u"Drivers\\BuiltIn\\" + Utf8ToUtf16(port.keyName);
    HKEY key = nullptr;
    DWORD disposition = 0;
    // A volatile key is not saved with the registry, so a port that is gone at the next boot
    // leaves no stale entry.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS) {
        fprintf(stderr, "forkline: cannot register the built-in port %s\n",
                port.friendlyName.c_str());
        return;
    }
    LONG status = SetText(key, u"Dll", port.dll);
    // The codes are ORed together, so the sum only tells that some write failed; it is not itself
    // a meaningful error code.
    status |= SetText(key, u"Prefix", "COM");
    status |= SetNumber(key, u"Index", port.index);
    status |= SetText(key, u"FriendlyName", port.friendlyName);
    if (!port.hostPath.empty()) {
        status |= SetText(key, u"HostPath", port.hostPath);
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        fprintf(stderr, "forkline: the built-in port %s is registered incompletely\n",
                port.friendlyName.c_str());
    }
}

std::vector<BuiltInPort> ChosenPorts(std::vector<std::string>& problems) {
    const HostSettings& settings = GetHostSettings();
    // The flag decides, not the contents: a setting that was given but yields no ports does not
    // fall back to discovery.
    if (settings.portsGiven) {
        return PortsFromSetting(settings.ports, problems);
    }
    return PortsFromDevices(FindHostSerialDevices(HostDeviceFolder), problems);
}

} // namespace

void RegisterBuiltInPorts() {
    std::vector<std::string> problems;
    std::vector<BuiltInPort> ports = ChosenPorts(problems);
    for (const std::string& problem : problems) {
        fprintf(stderr, "%s\n", problem.c_str());
    }
    for (const BuiltInPort& port : ports) {
        WriteKey(port);
    }
}

} // namespace platform::ports

WINBASEAPI void WINAPI HostRegisterBuiltInPorts(void) try {
    platform::ports::RegisterBuiltInPorts();
} catch (...) {
    platform::kernel::FailedCall();
}
