/*
 * Makes the device root when needed, then judges whatever stands at that path, just made or found.
 * The first step that fails returns a finished refusal line, and an empty string means every check
 * passed.
 */
#include "kernel/root_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "kernel/runtime_folder.h"

namespace platform::kernel {
namespace {

// Readable by others as a device image is; the drivers in it are no secret.
constexpr mode_t RootMode = 0755;

std::string Refusal(const std::string& path, const std::string& why) {
    return "the device root " + path + " " + why +
           "; refusing to use it (set FORKLINE_ROOT to a folder of your own)";
}

} // namespace

std::string PrepareRootFolder(const std::string& path) {
    std::error_code error;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, error);
    }
    if (error) {
        return Refusal(path, "cannot be created: " + error.message());
    }
    // Creating first and accepting EEXIST leaves no gap between a test for existence and the
    // creation. What exists may still be a file, so the checks below run in either case.
    if (mkdir(path.c_str(), RootMode) != 0 && errno != EEXIST) {
        return Refusal(path, std::string("cannot be created: ") + strerror(errno));
    }
    struct stat status {};
    // Follows links, so the type, owner and mode checked are those of the target.
    if (stat(path.c_str(), &status) != 0) {
        return Refusal(path, std::string("cannot be examined: ") + strerror(errno));
    }
    if (!S_ISDIR(status.st_mode)) {
        return Refusal(path, "is not a folder");
    }
    const std::string why = ForeignEntryProblem(status);
    return why.empty() ? std::string() : Refusal(path, why);
}

} // namespace platform::kernel
