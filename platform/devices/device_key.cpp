/*
 * Reads a driver's registry key into a DeviceKey and forms device names. ReadDeviceKey opens the
 * key under HKEY_LOCAL_MACHINE, reads its three values in turn and checks their contents together
 * at the end; the first failure puts its code in `error` and yields no key. DeviceName depends on
 * that check for an index of one digit. FoldDeviceName brings names to a single ASCII case.
 */
#include "devices/device_key.h"

#include <vector>

#include <winbase.h>
#include <winreg.h>

namespace platform::devices {
namespace {

constexpr size_t PrefixLength = 3;
// DeviceName writes the index as a single character, so it must not pass 9.
constexpr DWORD HighestIndex = 9;

// Owns the opened key and closes it at the end of the scope; copying is barred because two owners
// would close it twice. `result` carries the error out of the constructor, and Get is null after a
// failure.
class OpenKey {
public:
    OpenKey(std::u16string_view path, LONG& result) {
        // Callers write the path with or without the leading backslash of the hive.
        if (!path.empty() && path.front() == u'\\') {
            path.remove_prefix(1);
        }
        // A view need not end in a zero, which RegOpenKeyExW requires, so the path is copied.
        std::u16string terminated(path);
        result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, terminated.c_str(), 0, KEY_READ, &key_);
        if (result != ERROR_SUCCESS) {
            key_ = nullptr;
        }
    }
    ~OpenKey() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

std::optional<std::u16string> ReadString(HKEY key, const WCHAR* name, DWORD& error) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    LONG result = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    if (result != ERROR_SUCCESS) {
        error = static_cast<DWORD>(result);
        return std::nullopt;
    }
    if (type != REG_SZ) {
        error = ERROR_INVALID_DATA;
        return std::nullopt;
    }
    // One unit more than stored, and not offered to the second query, so the buffer ends in a zero
    // whatever the value holds. "abc" stored with its terminator takes 8 bytes: five units are
    // allocated, four read, three kept.
    std::vector<WCHAR> buffer(size / sizeof(WCHAR) + 1, 0);
    size = static_cast<DWORD>((buffer.size() - 1) * sizeof(WCHAR));
    result =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    // The type is tested again because the value may have changed between the two queries.
    if (result != ERROR_SUCCESS || type != REG_SZ) {
        error = result != ERROR_SUCCESS ? static_cast<DWORD>(result) : ERROR_INVALID_DATA;
        return std::nullopt;
    }
    // The stored size may or may not count a terminator; the text ends at the first zero.
    std::u16string text(buffer.data(), size / sizeof(WCHAR));
    text.resize(std::u16string_view(text.c_str()).size());
    return text;
}

std::optional<DWORD> ReadNumber(HKEY key, const WCHAR* name, DWORD& error) {
    DWORD type = REG_NONE;
    DWORD value = 0;
    DWORD size = sizeof(value);
    LONG result =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (result != ERROR_SUCCESS) {
        // ERROR_MORE_DATA means the value is larger than a DWORD, so it is reported as malformed,
        // like one of the wrong type.
        error = result == ERROR_MORE_DATA ? ERROR_INVALID_DATA : static_cast<DWORD>(result);
        return std::nullopt;
    }
    if (type != REG_DWORD || size != sizeof(value)) {
        error = ERROR_INVALID_DATA;
        return std::nullopt;
    }
    return value;
}

bool IsAsciiLetter(char16_t character) {
    return (character >= u'A' && character <= u'Z') || (character >= u'a' && character <= u'z');
}

bool IsValidPrefix(std::u16string_view prefix) {
    if (prefix.size() != PrefixLength) {
        return false;
    }
    for (char16_t character : prefix) {
        if (!IsAsciiLetter(character)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::u16string DeviceKey::DeviceName() const {
    // Prefix "COM" with index 1 gives "COM1:".
    return prefix + static_cast<char16_t>(u'0' + index) + u':';
}

std::optional<DeviceKey> ReadDeviceKey(std::u16string_view keyPath, DWORD& error) {
    LONG opened = ERROR_SUCCESS;
    OpenKey key(keyPath, opened);
    if (key.Get() == nullptr) {
        error = static_cast<DWORD>(opened);
        return std::nullopt;
    }
    std::optional<std::u16string> dll = ReadString(key.Get(), u"Dll", error);
    if (!dll) {
        return std::nullopt;
    }
    std::optional<std::u16string> prefix = ReadString(key.Get(), u"Prefix", error);
    if (!prefix) {
        return std::nullopt;
    }
    std::optional<DWORD> index = ReadNumber(key.Get(), u"Index", error);
    if (!index) {
        return std::nullopt;
    }
    if (dll->empty() || !IsValidPrefix(*prefix) || *index > HighestIndex) {
        error = ERROR_INVALID_DATA;
        return std::nullopt;
    }
    return DeviceKey{std::move(*dll), std::move(*prefix), *index};
}

std::u16string FoldDeviceName(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& character : folded) {
        // Only ASCII letters change, the same letters a prefix may have: "com1:" becomes "COM1:".
        if (character >= u'a' && character <= u'z') {
            character = static_cast<char16_t>(character - u'a' + u'A');
        }
    }
    return folded;
}

} // namespace platform::devices
