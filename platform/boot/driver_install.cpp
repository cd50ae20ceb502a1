/*
 * Brings the device root up to date with a folder of driver libraries. InstallDrivers compares
 * each library with its installed copy and calls CopyInto only where they differ, so a repeated
 * run normally writes nothing. A driver that cannot be copied is reported on standard error and
 * the rest still follow.
 */
#include "boot/driver_install.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace platform::boot {
namespace {

namespace fs = std::filesystem;

bool SameContents(const fs::path& left, const fs::path& right) {
    std::error_code error;
    // Different sizes settle the matter without reading either file. A missing target or a size
    // that cannot be read counts as different, which leads to a copy.
    if (!fs::exists(right, error) || fs::file_size(left, error) != fs::file_size(right, error) ||
        error) {
        return false;
    }
    std::ifstream a(left, std::ios::binary);
    std::ifstream b(right, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>());
}

bool CopyInto(const fs::path& source, const fs::path& target) {
    // The temporary file sits beside the target, so the rename stays within one file system and
    // replaces the target in one step. The process id keeps two processes that install at once
    // from writing the same file.
    fs::path temporary = target;
    temporary += ".tmp-" + std::to_string(getpid());
    std::error_code error;
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
    if (!error) {
        fs::rename(temporary, target, error);
    }
    if (error) {
        fs::remove(temporary, error);
        fprintf(stderr, "forkline: cannot install the driver %s as %s\n", source.c_str(),
                target.c_str());
        return false;
    }
    return true;
}

} // namespace

std::string DriverSourceFolder() {
    Dl_info info{};
    // Looks up the loaded library that contains this very function, wherever it was loaded from.
    if (dladdr(reinterpret_cast<void*>(&DriverSourceFolder), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    return (fs::path(info.dli_fname).parent_path() / "drivers").string();
}

int InstallDrivers(const std::string& sourceFolder, const std::string& rootFolder) {
    std::error_code error;
    int installed = 0;
    // With an error code passed, a folder that cannot be opened gives no entries and the result is
    // 0.
    for (const fs::directory_entry& entry : fs::directory_iterator(sourceFolder, error)) {
        const fs::path& source = entry.path();
        if (source.extension() != ".so" || !entry.is_regular_file(error)) {
            continue;
        }
        fs::path target = fs::path(rootFolder) / source.stem();
        // Appended rather than replaced, so that "a.b.so" becomes "a.b.dll" and not "a.dll".
        target += ".dll";
        if (!SameContents(source, target) && CopyInto(source, target)) {
            ++installed;
        }
    }
    return installed;
}

} // namespace platform::boot
