/*
 * Chooses the runtime folder's place, creates it, and decides whether it may be used.
 * PrepareRuntimeFolder opens the folder once and does its checks through that descriptor: first
 * the folder's own owner and mode, then its entries, and group and mode are changed last.
 * ForeignEntryProblem is the one ownership rule for both the folder and what it holds. Helpers
 * report failure as text, with an empty string meaning success, and Refusal wraps a reason into
 * the full message.
 */
#include "kernel/runtime_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace platform::kernel {
namespace {

constexpr mode_t PrivateMode = 0700;
constexpr mode_t GroupReachableMode = 0710;

// Gives an empty name both when the lookup fails and when the user has no entry. OwnerText then
// falls back to the number, and IsOwnPrivateGroup answers no.
std::string UserName(uid_t user) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return {};
    }
    return entry.pw_name;
}

std::string OwnerText(uid_t owner) {
    std::string name = UserName(owner);
    return name.empty() ? "user " + std::to_string(owner) : name;
}

// A user's private group (the convention of a group named after the user, with no other
// member) may have write access to the user's files: a umask of 002 gives it that.
bool IsOwnPrivateGroup(gid_t group) {
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return false;
    }
    const std::string self = UserName(geteuid());
    // An unknown user name must not match anything, so a failed lookup counts as not private.
    if (self.empty() || self != entry.gr_name) {
        return false;
    }
    // The member list ends with a null pointer. It may be empty or name the user; one other name
    // makes the group shared.
    for (char** member = entry.gr_mem; *member != nullptr; ++member) {
        if (self != *member) {
            return false;
        }
    }
    return true;
}

std::string Refusal(const std::string& path, const std::string& why) {
    return "the runtime folder " + path + " " + why +
           "; refusing to use it (set FORKLINE_RUNTIME to a folder of your own)";
}

// Every entry of the folder (lock files, sockets, port links, anything else) must be ours.
std::string ForeignEntryIn(int folder, const std::string& path) {
    // closedir closes the descriptor given to fdopendir, so the listing gets a duplicate and the
    // caller's folder stays open for SetAccess.
    int listing = dup(folder);
    DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
    if (entries == nullptr) {
        if (listing >= 0) {
            close(listing);
        }
        return Refusal(path, std::string("cannot be read: ") + strerror(errno));
    }
    std::string problem;
    while (dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat status {};
        // Looks the name up relative to the open folder and examines a link itself, so a dangling
        // link is still judged by its own owner.
        if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            continue; // gone meanwhile
        }
        const std::string why = ForeignEntryProblem(status);
        if (!why.empty()) {
            problem = Refusal(path, "holds " + name + ", which " + why);
            break;
        }
    }
    closedir(entries);
    return problem;
}

// Returns a phrase for Refusal to complete. Parents that exist already are no error, and a bare
// relative name has none to create.
std::string CreateParents(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code error;
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, error);
    }
    return error ? "cannot be created: " + error.message() : std::string();
}

// "dialout (20)", as the user named it in FORKLINE_PORT_GROUP; the number alone without a name.
std::string GroupName(gid_t group) {
    const struct group* found = getgrgid(group);
    return found != nullptr ? std::string(found->gr_name) + " (" + std::to_string(group) + ")"
                            : std::to_string(group);
}

std::string SetAccess(int folder, const struct stat& status, const std::string& path,
                      std::optional<uint32_t> portGroup) {
    // The group changes before the mode: the other order would briefly open the folder to its
    // previous group. The -1 leaves the owner as it is.
    if (portGroup && status.st_gid != *portGroup && fchown(folder, -1, *portGroup) != 0) {
        // Saved at once, because the group lookup in GroupName may overwrite errno.
        const int error = errno;
        return Refusal(path, "cannot be given to group " + GroupName(*portGroup) +
                                 " of FORKLINE_PORT_GROUP (" + strerror(error) +
                                 "; this user must be a member of that group)");
    }
    const mode_t wanted = portGroup ? GroupReachableMode : PrivateMode;
    // Compares the special bits too, and skips the call when nothing differs. A folder found at
    // 0750 passes the ownership check, having no write bit for others, and is narrowed here to
    // 0700 or 0710.
    if ((status.st_mode & 07777) != wanted && fchmod(folder, wanted) != 0) {
        return Refusal(path, std::string(portGroup ? "cannot be opened to its group: "
                                                   : "cannot be made private: ") +
                                 strerror(errno));
    }
    return {};
}

} // namespace

// For user 1000, a runtime directory of /run/user/1000 gives /run/user/1000/forkline. When the
// variable is unset or empty, a temporary folder of /tmp gives /tmp/forkline-1000, marked as
// shared so that its parents are not created.
RuntimeFolderPlace DefaultRuntimeFolder() {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') {
        return {std::string(runtime) + "/forkline", false};
    }
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error) {
        temporary = "/tmp";
    }
    return {(temporary / ("forkline-" + std::to_string(getuid()))).string(), true};
}

// The owner is tested before the link exemption, so another user's link is refused as well. For a
// regular file of ours, 0666 is refused, while 0664 passes if its group is the user's private one.
std::string ForeignEntryProblem(const struct stat& status) {
    if (status.st_uid != geteuid()) {
        return "belongs to " + OwnerText(status.st_uid);
    }
    if (S_ISLNK(status.st_mode)) {
        return {};
    }
    if ((status.st_mode & S_IWOTH) != 0 ||
        ((status.st_mode & S_IWGRP) != 0 && !IsOwnPrivateGroup(status.st_gid))) {
        return "may be written by other users";
    }
    return {};
}

std::string PrepareRuntimeFolder(const RuntimeFolderPlace& place,
                                 std::optional<uint32_t> portGroup) {
    const std::string& path = place.path;
    if (!place.inSharedFolder) {
        if (std::string problem = CreateParents(path); !problem.empty()) {
            return Refusal(path, problem);
        }
    }
    // Made with mkdir, never found by a name check first: in a shared folder another user
    // may have made this name already, and then it is theirs, whatever its mode.
    if (mkdir(path.c_str(), PrivateMode) != 0 && errno != EEXIST) {
        return Refusal(path, std::string("cannot be created: ") + strerror(errno));
    }
    // Refuses a link in the last path component. From here on the descriptor stands for the
    // folder, so replacing the path cannot swap what is being checked.
    const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        return Refusal(path, errno == ENOTDIR || errno == ELOOP
                                 ? "is not a folder (a link or a file has its name)"
                                 : std::string("cannot be opened: ") + strerror(errno));
    }
    struct stat status {};
    std::string problem;
    if (fstat(folder, &status) != 0) {
        problem = Refusal(path, std::string("cannot be examined: ") + strerror(errno));
    } else if (std::string why = ForeignEntryProblem(status); !why.empty()) {
        problem = Refusal(path, why);
    } else {
        problem = ForeignEntryIn(folder, path);
    }
    // Access is set after all checks have passed, so a refused folder keeps its group and mode.
    if (problem.empty()) {
        problem = SetAccess(folder, status, path, portGroup);
    }
    close(folder);
    return problem;
}

} // namespace platform::kernel
