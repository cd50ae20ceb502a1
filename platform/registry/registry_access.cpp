/*
 * Reads typed values through the same API functions that outside callers use, so path parsing and
 * error codes are shared. ReadValue fetches the type and raw bytes, and the two public functions
 * then check the type and decode little-endian data. A missing key, a missing value and a wrong
 * type look the same to the caller.
 */
#include "registry/registry.h"

#include <vector>

#include <winerror.h>
#include <winreg.h>

namespace platform::registry {
namespace {

struct StoredValue {
    DWORD type = 0;
    std::vector<BYTE> data;
};

std::optional<StoredValue> ReadValue(HKEY root, std::u16string_view keyPath,
                                     std::u16string_view valueName) {
    // The API takes zero-terminated strings, which a view does not promise, so both names are
    // copied.
    const std::u16string path(keyPath);
    const std::u16string name(valueName);
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    StoredValue value;
    DWORD size = 0;
    // With no buffer, this call asks only for the type and size.
    LONG status = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &size);
    // The value may grow between the two calls; ask again until it fits.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        value.data.resize(size);
        status =
            RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.data.data(), &size);
        if (status == ERROR_SUCCESS) {
            // The value may have shrunk since its size was asked, so the buffer is cut to what was
            // delivered.
            value.data.resize(size);
            break;
        }
    }
    // Closed before the status is tested, so a failed query does not leave the key open.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<std::u16string> ReadStringValue(HKEY root, std::u16string_view keyPath,
                                              std::u16string_view valueName) {
    const std::optional<StoredValue> value = ReadValue(root, keyPath, valueName);
    if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    std::u16string text;
    // Takes whole two-byte units, so an odd last byte is ignored: 43 00 4F gives "C". Empty data
    // gives an empty string, not a missing one.
    for (size_t index = 0; index + 1 < value->data.size(); index += 2) {
        const char16_t unit =
            static_cast<char16_t>(value->data[index] | (value->data[index + 1] << 8));
        if (unit == 0) {
            break;
        }
        text.push_back(unit);
    }
    return text;
}

std::optional<DWORD> ReadDwordValue(HKEY root, std::u16string_view keyPath,
                                    std::u16string_view valueName) {
    const std::optional<StoredValue> value = ReadValue(root, keyPath, valueName);
    if (!value || value->type != REG_DWORD || value->data.size() != 4) {
        return std::nullopt;
    }
    const std::vector<BYTE>& bytes = value->data;
    // The top byte is widened to DWORD before its shift, because 0x80 or more shifted by 24 would
    // not fit a signed int.
    return static_cast<DWORD>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16)) |
           (static_cast<DWORD>(bytes[3]) << 24);
}

} // namespace platform::registry
