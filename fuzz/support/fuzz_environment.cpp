/*
 * Gives the process two fresh temporary folders, points the platform at them through environment
 * variables and registers their removal at exit. The paths live in function-local statics, which
 * FuzzDeviceRoot hands out by reference, so they are empty until PrepareFuzzEnvironment has run.
 */
#include "fuzz_environment.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

std::string& DeviceRoot() {
    static std::string root;
    return root;
}

std::string& RuntimeFolder() {
    static std::string runtime;
    return runtime;
}

std::string MakeTemporaryFolder(const char* purpose) {
    std::string pattern = (std::filesystem::temp_directory_path() /
                           (std::string("forkline-fuzz-") + purpose + "-XXXXXX"))
                              .string();
    // mkdtemp replaces the X characters in place, so `pattern` then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) {
        perror("mkdtemp");
        std::abort();
    }
    return pattern;
}

void RemoveFolders() {
    std::error_code ignored;
    std::filesystem::remove_all(DeviceRoot(), ignored);
    std::filesystem::remove_all(RuntimeFolder(), ignored);
}

} // namespace

void PrepareFuzzEnvironment() {
    DeviceRoot() = MakeTemporaryFolder("root");
    RuntimeFolder() = MakeTemporaryFolder("runtime");
    setenv("FORKLINE_ROOT", DeviceRoot().c_str(), 1);
    setenv("FORKLINE_RUNTIME", RuntimeFolder().c_str(), 1);
    setenv("FORKLINE_PORTS", "", 1);
    setenv("FORKLINE_DISPLAY", "headless", 1);
    // Registered after both statics exist, so it runs before they are destroyed. An abort skips it
    // and leaves the folders.
    std::atexit(RemoveFolders);
}

const std::string& FuzzDeviceRoot() {
    return DeviceRoot();
}
