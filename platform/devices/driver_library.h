// A stream-interface driver library, loaded for one device, with its seven entry points.
#pragma once

#include <memory>
#include <string_view>

#include <winbase.h>

namespace platform::devices {

struct EntryPoints {
    DWORD_PTR (*init)(LPCWSTR activeKey, LPCVOID busContext) = nullptr;
    BOOL (*deinit)(DWORD_PTR device) = nullptr;
    DWORD_PTR (*open)(DWORD_PTR device, DWORD access, DWORD share) = nullptr;
    BOOL (*close)(DWORD_PTR open) = nullptr;
    DWORD (*read)(DWORD_PTR open, LPVOID buffer, DWORD count) = nullptr;
    DWORD (*write)(DWORD_PTR open, LPCVOID buffer, DWORD count) = nullptr;
    BOOL(*ioControl)
    (DWORD_PTR open, DWORD code, PBYTE in, DWORD inSize, PBYTE out, DWORD outSize,
     PDWORD produced) = nullptr;
};

// Holds one LoadLibraryW reference for as long as anything may still call into the library:
// the device, every file opened on it and every call in flight share it.
class DriverLibrary {
public:
    // Loads `dll` (a device path) and looks up PREFIX_Init and the six others. Returns null
    // with `error` set when the path leaves the device root, the library does not load or an
    // entry point is missing.
    static std::shared_ptr<DriverLibrary> Load(std::u16string_view dll, std::u16string_view prefix,
                                               DWORD& error);

    DriverLibrary(HMODULE module, const EntryPoints& entries)
        : module_(module), entries_(entries) {}
    ~DriverLibrary();
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    const EntryPoints& Entries() const { return entries_; }

private:
    HMODULE module_;
    EntryPoints entries_;
};

// From process end on, no driver library is unloaded any more: other threads may still be
// running driver code, and the process is going away anyway.
void KeepDriverLibrariesLoaded();

} // namespace platform::devices
