// Small helpers for the registry tests: values as bytes, the registry file on the host.
#pragma once

#include <windows.h>

#include <host/registry.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace registry_test {

using Bytes = std::vector<BYTE>;

// Lays the text out as UTF-16 with the low byte first, plus a zero unit unless `terminated` is
// false: u"COM" gives 43 00 4F 00 4D 00 00 00, or just the first six bytes.
inline Bytes StringBytes(std::u16string_view text, bool terminated = true) {
    Bytes bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    if (terminated) {
        bytes.push_back(0);
        bytes.push_back(0);
    }
    return bytes;
}

// Opens the key if it already exists. Gives nullptr on any error; otherwise the caller has to
// close the handle.
inline HKEY CreateKey(HKEY parent, const WCHAR* path) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, 0, nullptr, &key,
                        &disposition) != ERROR_SUCCESS) {
        return nullptr;
    }
    return key;
}

inline LONG SetBytes(HKEY key, const WCHAR* name, DWORD type, const Bytes& bytes) {
    return RegSetValueExW(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
}

inline LONG SetDword(HKEY key, const WCHAR* name, DWORD number) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                          sizeof number);
}

struct Stored {
    LONG status = ERROR_SUCCESS;
    DWORD type = 0;
    Bytes bytes;
};

// Asks twice: without a buffer for type and size, then with a buffer of that size. If the first
// call fails, `bytes` stays empty and `status` holds the error.
inline Stored Query(HKEY key, const WCHAR* name) {
    Stored stored;
    DWORD size = 0;
    stored.status = RegQueryValueExW(key, name, nullptr, &stored.type, nullptr, &size);
    if (stored.status != ERROR_SUCCESS) {
        return stored;
    }
    stored.bytes.resize(size);
    stored.status = RegQueryValueExW(key, name, nullptr, &stored.type, stored.bytes.data(), &size);
    stored.bytes.resize(size);
    return stored;
}

// A failed open is reported through `status` too, so callers cannot tell a missing key from a
// missing value.
inline Stored QueryPath(HKEY root, const WCHAR* path, const WCHAR* name) {
    HKEY key = nullptr;
    Stored stored;
    stored.status = RegOpenKeyExW(root, path, 0, KEY_READ, &key);
    if (stored.status != ERROR_SUCCESS) {
        return stored;
    }
    stored = Query(key, name);
    RegCloseKey(key);
    return stored;
}

// Stops at the first error of any kind, so an invalid or deleted key gives an empty list.
inline std::vector<std::u16string> SubkeyNames(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD index = 0;; ++index) {
        WCHAR name[256];
        // Set anew each time because the call replaces it with the length of the name: after
        // "Serial" it would be 6, too small for another name that long.
        DWORD length = 256;
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            return names;
        }
        names.emplace_back(name, length);
    }
}

// FORKLINE_ROOT has to be set, since a std::string cannot be made from the null that getenv gives
// otherwise.
inline std::string RootFolder() {
    return std::getenv("FORKLINE_ROOT");
}

inline std::string RegistryFile() {
    return RootFolder() + "/registry.reg";
}

// A file that cannot be opened reads as an empty string.
inline std::string ReadHostFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

inline void WriteHostFile(const std::string& path, const std::string& contents) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << contents;
}

// Saves, drops the registry in memory and loads the file again, as the next boot would.
inline void SaveAndReload() {
    EXPECT_TRUE(HostSaveRegistry());
    HostReloadRegistry();
}

} // namespace registry_test
