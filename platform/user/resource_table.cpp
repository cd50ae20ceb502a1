// Modules register their compiled resources from a static constructor (see
// cmake/Resources.cmake); the module is found by the address it passes.
#include "user/resource_table.h"

#include <dlfcn.h>
#include <sys/auxv.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <winbase.h>
#include <winuser.h>

#include "kernel/entry_guard.h"
#include "user/kernel_link.h"
#include "user/resource_lookup.h"
#include <host/user.h>

namespace platform::user {
namespace {

// One registered file of one module. Its entries do not change once it is in the table, and the
// table holds it through a unique_ptr, so an entry's address stays the same while the list of
// modules grows. HRSRC values depend on that.
struct ModuleResources {
    uintptr_t base = 0;
    std::string path;
    bool program = false;
    std::vector<ResourceEntry> entries;
};

// Resolves symbolic links so that two spellings of one path compare equal. A path that cannot be
// resolved comes back unchanged, and an empty one stays empty, which Find does not match.
std::string Canonical(const std::string& path) {
    if (path.empty()) {
        return "";
    }
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved.string();
}

// The base of the program itself: the module that holds its program headers. (dladdr's
// file name for the program is whatever argv[0] was, so it cannot tell.)
uintptr_t ProgramBase() {
    Dl_info info{};
    // AT_PHDR is the address of the program's own headers in memory, so dladdr on it finds the
    // program's module. getauxval returns 0 when the entry is absent.
    auto headers = reinterpret_cast<const void*>(getauxval(AT_PHDR));
    if (headers == nullptr || dladdr(headers, &info) == 0) {
        return 0;
    }
    return reinterpret_cast<uintptr_t>(info.dli_fbase);
}

// Holds the registrations and searches them under `lock_`. Nothing is ever removed, so the raw
// pointers from Find and Valid remain usable after the lock is released.
class ResourceTable {
public:
    // The file is parsed before the lock is taken, and a malformed one adds nothing. `data` is not
    // copied: the entries' spans point into it, so it must stay in memory as long as the table is
    // in use.
    bool Register(const void* addressInModule, const void* data, size_t size) {
        Dl_info info{};
        if (dladdr(addressInModule, &info) == 0) {
            return false;
        }
        auto bytes = std::span<const uint8_t>(static_cast<const uint8_t*>(data), size);
        std::optional<std::vector<ResourceEntry>> entries = ReadResourceFile(bytes);
        if (!entries) {
            return false;
        }
        auto module = std::make_unique<ModuleResources>();
        module->base = reinterpret_cast<uintptr_t>(info.dli_fbase);
        module->program = module->base == ProgramBase();
        module->path = module->program ? Canonical("/proc/self/exe")
                                       : Canonical(info.dli_fname != nullptr ? info.dli_fname : "");
        module->entries = std::move(*entries);
        std::lock_guard guard(lock_);
        modules_.push_back(std::move(module));
        return true;
    }

    // Every registration of the module: a module may register more than one file.
    std::vector<const ModuleResources*> Find(HMODULE module) {
        std::string path;
        if (module != nullptr) {
            // Resolved before locking, so file system access does not hold up other lookups.
            path = Canonical(ModulePath(module));
        }
        std::vector<const ModuleResources*> found;
        std::lock_guard guard(lock_);
        for (const auto& candidate : modules_) {
            // A null module selects what was registered as the program. Otherwise a match on
            // either load address or path is enough, so a handle that is not the load address
            // still finds its module by path.
            if ((module == nullptr && candidate->program) ||
                candidate->base == reinterpret_cast<uintptr_t>(module) ||
                (!path.empty() && candidate->path == path)) {
                found.push_back(candidate.get());
            }
        }
        return found;
    }

    // Only compares the handle with the address of each entry and never reads through it, so a
    // made-up handle yields null instead of a bad memory access.
    const ResourceEntry* Valid(HRSRC resource) {
        std::lock_guard guard(lock_);
        for (const auto& module : modules_) {
            for (const ResourceEntry& entry : module->entries) {
                if (reinterpret_cast<const void*>(&entry) == resource) {
                    return &entry;
                }
            }
        }
        return nullptr;
    }

    // Gives the bytes from `address` to the end of its resource: with 100 bytes at 0x1000, the
    // address 0x1010 yields the last 84. An empty resource never matches, as its start and end are
    // the same.
    std::span<const uint8_t> Containing(const void* address) {
        auto* byte = static_cast<const uint8_t*>(address);
        std::lock_guard guard(lock_);
        for (const auto& module : modules_) {
            for (const ResourceEntry& entry : module->entries) {
                const uint8_t* start = entry.data.data();
                if (byte >= start && byte < start + entry.data.size()) {
                    return entry.data.subspan(static_cast<size_t>(byte - start));
                }
            }
        }
        return {};
    }

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<ModuleResources>> modules_;
};

ResourceTable& Table() {
    // Creation on first use lets modules register from static constructors, whatever order those
    // run in.
    static auto* table = new ResourceTable;
    return *table;
}

} // namespace

const ResourceEntry* FindResourceEntry(HMODULE module, const ResourceId& type,
                                       const ResourceId& name, DWORD& error) {
    std::vector<const ModuleResources*> registrations = Table().Find(module);
    if (registrations.empty()) {
        error = ERROR_RESOURCE_DATA_NOT_FOUND;
        return nullptr;
    }
    ResourceLookup lookup;
    for (const ModuleResources* resources : registrations) {
        LookUpResource(lookup, resources->entries, type, name);
    }
    if (lookup.found == nullptr) {
        error = lookup.MissingError();
    }
    return lookup.found;
}

const ResourceEntry* ValidResourceEntry(HRSRC resource) {
    return Table().Valid(resource);
}

std::span<const uint8_t> ResourceBytesContaining(const void* address) {
    return Table().Containing(address);
}

} // namespace platform::user

using namespace platform::user;

WINBASEAPI BOOL WINAPI HostRegisterModuleResources(const void* addressInModule, const void* data,
                                                   size_t size) try {
    if (addressInModule == nullptr || data == nullptr) {
        return FALSE;
    }
    return Table().Register(addressInModule, data, size) ? TRUE : FALSE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) try {
    if (name == nullptr || type == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD error = 0;
    const ResourceEntry* entry = FindResourceEntry(module, ResourceIdFromParameter(type),
                                                   ResourceIdFromParameter(name), error);
    if (entry == nullptr) {
        SetLastError(error);
        return nullptr;
    }
    // The handle is the entry's own address, which LoadResource and SizeofResource later look up
    // through ValidResourceEntry.
    return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(entry));
} catch (...) {
    return platform::kernel::FailedCall<HRSRC>(nullptr);
}

WINBASEAPI HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource) try {
    const ResourceEntry* entry = ValidResourceEntry(resource);
    if (entry == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Nothing is loaded or copied: the result points straight at the registered data. `module`
    // plays no part, since the handle alone identifies the entry.
    return const_cast<uint8_t*>(entry->data.data());
} catch (...) {
    return platform::kernel::FailedCall<HGLOBAL>(nullptr);
}

WINBASEAPI LPVOID WINAPI LockResource(HGLOBAL resourceData) try {
    // LoadResource already returned the address of the bytes, so it passes through unchanged, null
    // included.
    return resourceData;
} catch (...) {
    return platform::kernel::FailedCall<LPVOID>(nullptr);
}

WINBASEAPI DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource) try {
    const ResourceEntry* entry = ValidResourceEntry(resource);
    if (entry == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // An empty resource also gives 0; only the failure path above sets the last error.
    return static_cast<DWORD>(entry->data.size());
} catch (...) {
    return platform::kernel::FailedCall<DWORD>(0);
}
