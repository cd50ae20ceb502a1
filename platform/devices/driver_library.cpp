#include "devices/driver_library.h"

#include <atomic>
#include <string>

#include "kernel/device_root.h"

namespace platform::devices {
namespace {

std::atomic<bool> keepLoaded{false};

template <typename Function>
bool LookUp(HMODULE module, std::u16string_view prefix, std::u16string_view suffix,
            Function& entry) {
    std::u16string name = std::u16string(prefix) + u"_" + std::u16string(suffix);
    FARPROC address = GetProcAddressW(module, name.c_str());
    // Through the generic function type: the entry point's real type is the driver's own.
    entry = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
    return address != nullptr;
}

bool LookUpAll(HMODULE module, std::u16string_view prefix, EntryPoints& entries) {
    return LookUp(module, prefix, u"Init", entries.init) &&
           LookUp(module, prefix, u"Deinit", entries.deinit) &&
           LookUp(module, prefix, u"Open", entries.open) &&
           LookUp(module, prefix, u"Close", entries.close) &&
           LookUp(module, prefix, u"Read", entries.read) &&
           LookUp(module, prefix, u"Write", entries.write) &&
           LookUp(module, prefix, u"IOControl", entries.ioControl);
}

} // namespace

std::shared_ptr<DriverLibrary> DriverLibrary::Load(std::u16string_view dll,
                                                   std::u16string_view prefix, DWORD& error) {
    std::u16string path(dll);
    // Refused here as well as by the loader: a "Dll" value never names a host file.
    if (!ResolveDevicePath(path.c_str(), error)) {
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
        error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    // The reference is given back on every way out but success, an allocation that fails
    // included: a library that stays loaded by mistake is never replaced on disk safely.
    try {
        EntryPoints entries;
        if (!LookUpAll(module, prefix, entries)) {
            FreeLibrary(module);
            error = ERROR_PROC_NOT_FOUND;
            return nullptr;
        }
        return std::make_shared<DriverLibrary>(module, entries);
    } catch (...) {
        FreeLibrary(module);
        throw;
    }
}

DriverLibrary::~DriverLibrary() {
    if (!keepLoaded.load()) {
        DWORD error = GetLastError();
        FreeLibrary(module_);
        SetLastError(error);
    }
}

void KeepDriverLibrariesLoaded() {
    keepLoaded.store(true);
}

} // namespace platform::devices
