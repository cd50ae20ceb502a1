#include "ports/serial/driver_key.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include <windows.h>
#include <winreg.h>

#include "kernel/entry_guard.h"
#include "ports/serial/driver_shell.h"

namespace platform::ports {
namespace {

// Drivers are libraries of their own and see only the platform's exported API, so the
// conversion of the key's text to a host path is done here.
std::string HostText(std::u16string_view text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            result += static_cast<char>(code);
        } else if (code < 0x800) {
            result += static_cast<char>(0xC0 | (code >> 6));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            result += static_cast<char>(0xE0 | (code >> 12));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            result += static_cast<char>(0xF0 | (code >> 18));
            result += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return result;
}

} // namespace

std::string ReadHostPath(LPCWSTR registryPath) {
    HKEY key = nullptr;
    if (registryPath == nullptr || RegOpenKeyExW(HKEY_LOCAL_MACHINE, registryPath, 0,
                                                 KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return {};
    }
    // Host paths are short; a longer value is not a path this driver can open.
    std::vector<WCHAR> text(1024, 0);
    DWORD type = 0;
    DWORD size = static_cast<DWORD>((text.size() - 1) * sizeof(WCHAR));
    LONG status = RegQueryValueExW(key, TEXT("HostPath"), nullptr, &type,
                                   reinterpret_cast<BYTE*>(text.data()), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) {
        return {};
    }
    // The stored text need not be terminated: take only the bytes the value holds.
    std::u16string_view value(text.data(), size / sizeof(WCHAR));
    while (!value.empty() && value.back() == 0) {
        value.remove_suffix(1);
    }
    return HostText(value);
}

std::string ReadPortName(LPCWSTR registryPath) {
    HKEY key = nullptr;
    if (registryPath == nullptr || RegOpenKeyExW(HKEY_LOCAL_MACHINE, registryPath, 0,
                                                 KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return {};
    }
    DWORD index = 0;
    DWORD type = 0;
    DWORD size = sizeof index;
    LONG status = RegQueryValueExW(key, TEXT("Index"), nullptr, &type,
                                   reinterpret_cast<BYTE*>(&index), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof index) {
        return {};
    }
    return "COM" + std::to_string(index);
}

} // namespace platform::ports

// The device manager hands each port its own key: the host path it serves and its name.
extern "C" __attribute__((visibility("default"))) DWORD_PTR COM_Init(LPCWSTR registryPath,
                                                                     LPCVOID) try {
    std::string hostPath = platform::ports::ReadHostPath(registryPath);
    if (hostPath.empty()) {
        SetLastError(ERROR_BADKEY);
        return 0;
    }
    return platform::ports::Shell().Init(std::move(hostPath),
                                         platform::ports::ReadPortName(registryPath));
} catch (...) {
    return platform::kernel::FailedCall<DWORD_PTR>(0);
}
