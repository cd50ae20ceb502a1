// Modules: shared libraries loaded with dlopen, counted per file, with the DllMain calls
// the platform makes on the first load and the last unload.
#include "kernel/modules.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include <host/kernel.h>
#include <winbase.h>

#include "kernel/device_root.h"
#include "kernel/entry_guard.h"
#include "kernel/utf.h"

namespace platform::kernel {
namespace {

// A module's handle is its own address, so a Module must never move while it is loaded; the table
// therefore holds pointers to modules rather than the modules themselves.
struct Module {
    void* library = nullptr;
    // Device and inode together identify the file, whatever path it was reached by.
    dev_t device = 0;
    ino_t inode = 0;
    std::string hostPath;
    unsigned loads = 0;
    // Filled in through entryBeingRegistered while dlopen runs; stays null when the library
    // registers no DllMain.
    PDLL_ENTRY entry = nullptr;

    HMODULE Handle() { return reinterpret_cast<HMODULE>(this); }
};

// Set while dlopen runs the library's constructors, which hand over its DllMain.
thread_local PDLL_ENTRY* entryBeingRegistered = nullptr;

std::string ProgramPath() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    // readlink does not terminate the text, so the length it returns bounds the string. A failed
    // read gives an empty path.
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

// Owns the table of loaded libraries, with the running program kept apart in program_. The lock
// covers lookups, load counts and the DllMain calls, so loads and unloads run one at a time.
class Loader {
public:
    Loader() {
        // A null name makes dlopen return the program's own handle, which lets dlsym search the
        // program like any other module.
        program_.library = dlopen(nullptr, RTLD_NOW);
        program_.hostPath = ProgramPath();
        program_.loads = 1;
    }

    HMODULE Load(const std::string& hostPath, DWORD& error) {
        struct stat status {};
        if (stat(hostPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            error = ERROR_MOD_NOT_FOUND;
            return nullptr;
        }
        // Held across DllMain, so a DllMain may load or free other libraries.
        std::lock_guard guard(lock_);
        // Matching by file means that two hard links to one library share a module and a count. A
        // DllMain that loads its own library while attaching also ends here, so it is not entered
        // a second time.
        if (Module* loaded = FindFile(status)) {
            ++loaded->loads;
            return loaded->Handle();
        }
        auto module = std::make_unique<Module>();
        // Room first: a library once open always finds its place in the table.
        modules_.reserve(modules_.size() + 1);
        module->device = status.st_dev;
        module->inode = status.st_ino;
        module->hostPath = hostPath;
        module->loads = 1;
        if (!Open(*module)) {
            error = ERROR_MOD_NOT_FOUND;
            return nullptr;
        }
        // Listed before DllMain runs, so DllMain can already use its own handle. `added` stays
        // valid if nested loads grow the table, because only the pointers move.
        Module& added = *modules_.emplace_back(std::move(module));
        if (added.entry != nullptr && !added.entry(added.Handle(), DLL_PROCESS_ATTACH, nullptr)) {
            // A library that refuses to attach gets no DLL_PROCESS_DETACH call. It is closed
            // first, since erasing the entry destroys `added`.
            dlclose(added.library);
            modules_.erase(Position(added.Handle())); // DllMain may have loaded others
            error = ERROR_DLL_INIT_FAILED;
            return nullptr;
        }
        return added.Handle();
    }

    bool Free(HMODULE handle) {
        std::lock_guard guard(lock_);
        // The program is never unloaded and its count never changes; freeing it simply succeeds.
        if (handle == program_.Handle()) {
            return true;
        }
        auto found = Position(handle);
        if (found == modules_.end()) {
            return false;
        }
        Module& module = **found;
        // After two loads the count is 2: the first Free brings it to 1 and returns, the second
        // reaches 0 and unloads.
        if (--module.loads > 0) {
            return true;
        }
        if (module.entry != nullptr) {
            // Must come before dlclose, which may unmap the code that `entry` points to.
            module.entry(module.Handle(), DLL_PROCESS_DETACH, nullptr);
        }
        dlclose(module.library);
        modules_.erase(Position(handle)); // DllMain may have changed the table
        return true;
    }

    // Runs `use` on the module under the loader's lock; false when the handle names none.
    template <typename Use> bool With(HMODULE handle, Use use) {
        // Keeps the module loaded while `use` runs. `use` must not keep the reference, which may
        // dangle once the lock is released.
        std::lock_guard guard(lock_);
        if (handle == nullptr || handle == program_.Handle()) {
            use(program_);
            return true;
        }
        auto found = Position(handle);
        if (found == modules_.end()) {
            return false;
        }
        use(**found);
        return true;
    }

    HMODULE Program() { return program_.Handle(); }

    // Looks up a file without loading it or adding to its count.
    HMODULE Find(const std::string& hostPath) {
        struct stat status {};
        if (stat(hostPath.c_str(), &status) != 0) {
            return nullptr;
        }
        std::lock_guard guard(lock_);
        Module* module = FindFile(status);
        return module != nullptr ? module->Handle() : nullptr;
    }

private:
    static bool Open(Module& module) {
        // A library's constructor may itself load another library. The nested Open points the slot
        // at its own module and then puts this one back, so each DllMain reaches the right module.
        PDLL_ENTRY* outer = entryBeingRegistered;
        entryBeingRegistered = &module.entry;
        // RTLD_NOW makes an unresolved symbol fail the load here rather than a later call, and
        // RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded later.
        module.library = dlopen(module.hostPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        entryBeingRegistered = outer;
        if (module.library == nullptr) {
            fprintf(stderr, "forkline: cannot load %s: %s\n", module.hostPath.c_str(), dlerror());
            return false;
        }
        return true;
    }

    // The caller must hold lock_, as for Position; the result is good only while the module stays
    // loaded.
    Module* FindFile(const struct stat& status) {
        for (auto& module : modules_) {
            if (module->device == status.st_dev && module->inode == status.st_ino) {
                return module.get();
            }
        }
        return nullptr;
    }

    std::vector<std::unique_ptr<Module>>::iterator Position(HMODULE handle) {
        // The handle is compared and never dereferenced, so a stale or made-up value just gives
        // end().
        return std::find_if(modules_.begin(), modules_.end(),
                            [&](const auto& module) { return module->Handle() == handle; });
    }

    // Recursive because DllMain runs with the lock held and may call back into the loader on the
    // same thread.
    std::recursive_mutex lock_;
    Module program_;
    std::vector<std::unique_ptr<Module>> modules_;
};

Loader& TheLoader() {
    // Never destroyed: libraries stay loaded until the process is gone.
    static auto* loader = new Loader;
    return *loader;
}

// Copies as much of the name as fits and always terminates it, unless size is 0, when nothing is
// written. A 5-character name with size 6 is copied whole and returns 5; with size 5 it is cut to
// 4 characters, returns 5 and sets ERROR_INSUFFICIENT_BUFFER.
DWORD CopyName(const std::u16string& name, LPWSTR buffer, DWORD size) {
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (name.size() < size) {
        name.copy(buffer, name.size());
        buffer[name.size()] = u'\0';
        return static_cast<DWORD>(name.size());
    }
    name.copy(buffer, size - 1);
    buffer[size - 1] = u'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

} // namespace

HMODULE LoadHostModule(const std::string& hostPath, DWORD& error) {
    return TheLoader().Load(hostPath, error);
}

} // namespace platform::kernel

using platform::kernel::TheLoader;

WINBASEAPI HMODULE WINAPI LoadLibraryW(LPCWSTR fileName) try {
    DWORD error = ERROR_SUCCESS;
    std::optional<std::string> hostPath = platform::ResolveDevicePath(fileName, error);
    // `error` comes from whichever step failed: the path's resolution or, if that succeeded, the
    // load.
    HMODULE module = hostPath ? platform::kernel::LoadHostModule(*hostPath, error) : nullptr;
    if (module == nullptr) {
        SetLastError(error);
    }
    return module;
} catch (...) {
    return platform::kernel::FailedCall<HMODULE>(nullptr);
}

WINBASEAPI BOOL WINAPI FreeLibrary(HMODULE module) try {
    if (!TheLoader().Free(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI FARPROC WINAPI GetProcAddressW(HMODULE module, LPCWSTR procName) try {
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Libraries here export by name only.
    if (procName == nullptr || IS_INTRESOURCE(procName)) {
        // An ordinal is a small integer in place of a pointer, so it must be refused before it is
        // read as text.
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    std::string name = platform::Utf16ToUtf8(platform::WideView(procName));
    void* address = nullptr;
    // The lookup runs under the loader's lock, so the library cannot be closed during it. The
    // address found is good only while the module stays loaded.
    bool known = TheLoader().With(module, [&](platform::kernel::Module& found) {
        address = dlsym(found.library, name.c_str());
    });
    if (!known) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (address == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(address);
} catch (...) {
    return platform::kernel::FailedCall<FARPROC>(nullptr);
}

WINBASEAPI BOOL WINAPI DisableThreadLibraryCalls(HMODULE module) try {
    // Thread notifications are never sent, so there is nothing to turn off.
    if (!TheLoader().With(module, [](platform::kernel::Module&) {})) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) try {
    if (moduleName == nullptr) {
        return TheLoader().Program();
    }
    DWORD error = ERROR_SUCCESS;
    std::optional<std::string> hostPath = platform::ResolveDevicePath(moduleName, error);
    // The load count does not rise, so the caller must not balance this call with FreeLibrary.
    HMODULE module = hostPath ? TheLoader().Find(*hostPath) : nullptr;
    if (module == nullptr) {
        // A path that did not resolve keeps its own code; one that resolved but names no loaded
        // module gets ERROR_MOD_NOT_FOUND.
        SetLastError(hostPath ? ERROR_MOD_NOT_FOUND : error);
    }
    return module;
} catch (...) {
    return platform::kernel::FailedCall<HMODULE>(nullptr);
}

WINBASEAPI DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) try {
    std::string hostPath;
    if (!TheLoader().With(module,
                          [&](platform::kernel::Module& found) { hostPath = found.hostPath; })) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::optional<std::u16string> devicePath = platform::DevicePathOf(hostPath);
    // A module outside the device root has no device path, so its host path is given instead.
    return platform::kernel::CopyName(devicePath ? *devicePath : platform::Utf8ToUtf16(hostPath),
                                      fileName, size);
} catch (...) {
    return platform::kernel::FailedCall<DWORD>(0);
}

WINBASEAPI void WINAPI HostRegisterDllEntry(PDLL_ENTRY entry) try {
    // Set only while Open is inside dlopen on this thread; a registration at other times is
    // ignored.
    if (platform::kernel::entryBeingRegistered != nullptr) {
        *platform::kernel::entryBeingRegistered = entry;
    }
} catch (...) {
    platform::kernel::FailedCall();
}
