// The registry functions of the platform's API.
#include <winreg.h>

#include <span>

#include <winerror.h>

#include "kernel/entry_guard.h"
#include "kernel/utf.h"
#include "registry/key_names.h"
#include "registry/key_path.h"
#include "registry/registry_store.h"

using platform::registry::KeyPath;
using platform::registry::RegistryStore;

// The function try block turns an exception into an error code instead of letting it reach the
// caller; the other functions here do the same. The path is parsed before the store is asked, so a
// malformed one creates nothing.
WINBASEAPI LONG WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                                       DWORD options, REGSAM desired,
                                       LPSECURITY_ATTRIBUTES attributes, PHKEY result,
                                       LPDWORD disposition) try {
    if (result == nullptr || subKey == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    KeyPath path;
    if (const LONG status = platform::registry::ParseKeyPath(subKey, path);
        status != ERROR_SUCCESS) {
        return status;
    }
    // The store reports into a local because the caller may pass a null disposition. The caller's
    // variable is written on success only.
    DWORD created = 0;
    const LONG status = RegistryStore::Instance().CreateKey(key, path, *result, created);
    if (status == ERROR_SUCCESS && disposition != nullptr) {
        *disposition = created;
    }
    return status;
} catch (...) {
    return static_cast<LONG>(platform::kernel::ErrorOfCurrentException());
}

// The result is cleared before the path is parsed, so after a bad path the caller holds a null
// handle and not an old one. An empty subKey parses to an empty path, which names the key itself.
WINBASEAPI LONG WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired,
                                     PHKEY result) try {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    KeyPath path;
    if (const LONG status = platform::registry::ParseKeyPath(subKey, path);
        status != ERROR_SUCCESS) {
        return status;
    }
    return RegistryStore::Instance().OpenKey(key, path, *result);
} catch (...) {
    return static_cast<LONG>(platform::kernel::ErrorOfCurrentException());
}

WINBASEAPI LONG WINAPI RegCloseKey(HKEY key) try {
    return RegistryStore::Instance().CloseKey(key);
} catch (...) {
    return static_cast<LONG>(platform::kernel::ErrorOfCurrentException());
}

WINBASEAPI LONG WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                                      const BYTE* data, DWORD dataSize) try {
    const std::u16string_view name = platform::WideView(valueName);
    // Null data is fine with size 0, which stores an empty value. The size and name limits are the
    // ones ReadRegText applies: a value beyond them could be written to the registry file, but
    // reading it back would reject the whole text. The check also comes before the span is built
    // from the pointer and size.
    if ((data == nullptr && dataSize != 0) || dataSize > platform::registry::MaximumValueSize ||
        !platform::registry::IsValidValueName(name)) {
        return ERROR_INVALID_PARAMETER;
    }
    return RegistryStore::Instance().SetValue(key, name, type,
                                              std::span<const BYTE>(data, dataSize));
} catch (...) {
    return static_cast<LONG>(platform::kernel::ErrorOfCurrentException());
}

WINBASEAPI LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                                        LPBYTE data, LPDWORD dataSize) try {
    // A data buffer without a size gives no capacity to respect. The reverse is allowed: a size
    // without a buffer asks how many bytes are needed, as ReadValue in registry_access.cpp does
    // first.
    if (data != nullptr && dataSize == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return RegistryStore::Instance().QueryValue(key, platform::WideView(valueName), type, data,
                                                dataSize);
} catch (...) {
    return static_cast<LONG>(platform::kernel::ErrorOfCurrentException());
}

WINBASEAPI LONG WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength,
                                     LPDWORD reserved, LPWSTR keyClass, LPDWORD classLength,
                                     PFILETIME lastWriteTime) try {
    if (name == nullptr || nameLength == nullptr ||
        (keyClass != nullptr && classLength == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    // By the API's convention the length is the buffer's capacity in characters on entry and the
    // name's length on return, which is why it may not be null.
    const LONG status = RegistryStore::Instance().EnumKey(key, index, name, *nameLength);
    // On failure, including the end of the enumeration, the class and time outputs stay as the
    // caller left them.
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // Keys have no class and no recorded write time here.
    if (keyClass != nullptr && *classLength > 0) {
        keyClass[0] = 0;
    }
    // Zeroed after the test above, which still needs the caller's capacity to know whether a
    // terminator fits.
    if (classLength != nullptr) {
        *classLength = 0;
    }
    if (lastWriteTime != nullptr) {
        *lastWriteTime = FILETIME{0, 0};
    }
    return ERROR_SUCCESS;
} catch (...) {
    return static_cast<LONG>(platform::kernel::ErrorOfCurrentException());
}

WINBASEAPI LONG WINAPI RegDeleteValueW(HKEY key, LPCWSTR valueName) try {
    return RegistryStore::Instance().DeleteValue(key, platform::WideView(valueName));
} catch (...) {
    return static_cast<LONG>(platform::kernel::ErrorOfCurrentException());
}

// Deletes the key with everything below it.
WINBASEAPI LONG WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subKey) try {
    // Deleting needs a subKey argument, unlike opening, where the path may simply name the key
    // itself. An empty string passes this test and reaches the store as an empty path.
    if (subKey == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    KeyPath path;
    // A bad component anywhere in the path ends the call here, before the store can remove
    // anything.
    if (const LONG status = platform::registry::ParseKeyPath(subKey, path);
        status != ERROR_SUCCESS) {
        return status;
    }
    return RegistryStore::Instance().DeleteKey(key, path);
} catch (...) {
    return static_cast<LONG>(platform::kernel::ErrorOfCurrentException());
}
