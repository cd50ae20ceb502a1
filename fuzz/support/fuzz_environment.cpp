#include "fuzz_environment.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace {

std::string& DeviceRoot() {
    static std::string root;
    return root;
}

std::string& RuntimeFolder() {
    static std::string runtime;
    return runtime;
}

// In memory where the host has it: the registry and the settings are saved with fsync at
// every input, which would otherwise load the disk for the whole run.
std::filesystem::path TemporaryBase() {
    std::error_code ignored;
    if (std::filesystem::is_directory("/dev/shm", ignored) && access("/dev/shm", W_OK) == 0) {
        return "/dev/shm";
    }
    return std::filesystem::temp_directory_path();
}

std::string MakeTemporaryFolder(const char* purpose) {
    std::string pattern =
        (TemporaryBase() / (std::string("forkline-fuzz-") + purpose + "-XXXXXX")).string();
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
    std::atexit(RemoveFolders);
}

const std::string& FuzzDeviceRoot() {
    return DeviceRoot();
}
