#include "display/backend_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

namespace platform::display {

namespace {

// display/ beside the library this code is part of, so the build tree and an installation
// both find their own modules.
std::string ModuleFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return (std::filesystem::path(info.dli_fname).parent_path() / "display").string();
}

} // namespace

const void* LoadBackendModule(const std::string& name, const char* tableSymbol,
                              std::string& error) {
    static std::mutex loading; // dlerror's text belongs to whoever called last
    std::lock_guard lock(loading);
    const std::string path = ModuleFolder() + "/" + name + ".so";
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        error = "cannot load the " + name + " display module: " + (why ? why : path);
        return nullptr;
    }
    const void* table = dlsym(module, tableSymbol);
    if (table == nullptr) {
        error = "the display module " + path + " has no " + tableSymbol;
        dlclose(module);
        return nullptr;
    }
    return table;
}

} // namespace platform::display
