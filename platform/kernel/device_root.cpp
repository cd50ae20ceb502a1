#include "kernel/device_root.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <winerror.h>

#include "kernel/host_settings.h"
#include "kernel/utf.h"

namespace platform {
namespace {

// Resolutions of a path whose files other processes remove meanwhile.
constexpr int MostLooks = 4;

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// Splits a device path into its names. Both separators count; one leading separator
// means the root (the device has no current folder, so bare names mean the root too).
bool SplitDevicePath(std::u16string_view path, std::vector<std::string>& names, DWORD& error) {
    if (!path.empty() && IsSeparator(path.front())) {
        path.remove_prefix(1);
    }
    if (path.empty()) {
        return true; // the root itself
    }
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) {
            ++end;
        }
        std::u16string_view name = path.substr(start, end - start);
        if (name == u"..") {
            error = ERROR_ACCESS_DENIED;
            return false;
        }
        // Empty names ("\\server", "a\\\\b", "a\\"), "." and drive or device names ("C:").
        if (name.empty() || name == u"." || name.find(u':') != std::u16string_view::npos) {
            error = ERROR_INVALID_NAME;
            return false;
        }
        for (char16_t c : name) {
            if (c < 0x20) {
                error = ERROR_INVALID_NAME;
                return false;
            }
        }
        names.push_back(Utf16ToUtf8(name));
        start = end + 1;
    }
    return true;
}

std::optional<std::string> RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    return std::string(resolved);
}

bool Exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

bool IsInside(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// The link among the first `existing` names that leads out of the root or nowhere, as a
// sentence for the user; empty when there is none (the path changed meanwhile).
std::string LinkLeadingOut(const std::string& root, const std::vector<std::string>& names,
                           size_t existing) {
    std::string path = root;
    for (size_t i = 0; i < existing; ++i) {
        path += "/" + names[i];
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            continue;
        }
        const std::optional<std::string> target = RealPath(path);
        if (!target) {
            return path + " is a symbolic link that leads nowhere";
        }
        if (!IsInside(*target, root)) {
            return path + " is a symbolic link that leads out of the device's root folder";
        }
    }
    return {};
}

// Resolves `names` under the root: the part that exists is followed (links included) and
// must stay inside the root; the rest is appended as it is.
std::optional<std::string> ResolveNames(const std::vector<std::string>& names, DWORD& error,
                                        std::string* problem) {
    std::optional<std::string> root = RealPath(GetHostSettings().rootFolder);
    if (!root) {
        error = ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    // Follow the part of the path that exists; a symbolic link in it may lead anywhere, so
    // its real location must still lie under the root. The rest does not exist yet.
    size_t existing = 0;
    std::string prefix = *root;
    std::optional<std::string> resolved;
    for (int look = 0; look < MostLooks && !resolved; ++look) {
        existing = 0;
        prefix = *root;
        while (existing < names.size() && Exists(prefix + "/" + names[existing])) {
            prefix += "/" + names[existing];
            ++existing;
        }
        resolved = RealPath(prefix);
        // A file that another process removes between the look and the resolution is
        // looked for again; only one that is still there is a dangling link.
        if (!resolved && Exists(prefix)) {
            break;
        }
    }
    if (!resolved || !IsInside(*resolved, *root)) {
        error = ERROR_ACCESS_DENIED; // a dangling link, or one that points out of the root
        if (problem != nullptr) {
            *problem = LinkLeadingOut(*root, names, existing);
        }
        return std::nullopt;
    }
    std::string hostPath = *resolved;
    for (size_t i = existing; i < names.size(); ++i) {
        hostPath += "/" + names[i];
    }
    return hostPath;
}

// A caller's path (null: ERROR_INVALID_PARAMETER) as the names of its components.
bool SplitGivenPath(const WCHAR* devicePath, std::vector<std::string>& names, DWORD& error) {
    if (devicePath == nullptr) {
        error = ERROR_INVALID_PARAMETER;
        return false;
    }
    return SplitDevicePath(WideView(devicePath), names, error);
}

} // namespace

std::optional<std::string> ResolveDevicePath(const WCHAR* devicePath, DWORD& error,
                                             std::string* problem) {
    std::vector<std::string> names;
    if (!SplitGivenPath(devicePath, names, error)) {
        return std::nullopt;
    }
    return ResolveNames(names, error, problem);
}

std::optional<std::string> ResolveDeviceEntry(const WCHAR* devicePath, DWORD& error) {
    std::vector<std::string> names;
    if (!SplitGivenPath(devicePath, names, error)) {
        return std::nullopt;
    }
    if (names.empty()) {
        error = ERROR_ACCESS_DENIED; // the root itself is no entry of a folder
        return std::nullopt;
    }
    const std::string last = names.back();
    names.pop_back();
    std::optional<std::string> folder = ResolveNames(names, error, nullptr);
    if (!folder) {
        return std::nullopt;
    }
    return *folder + "/" + last;
}

std::optional<std::u16string> DevicePathOf(const std::string& hostPath) {
    std::optional<std::string> root = RealPath(GetHostSettings().rootFolder);
    std::optional<std::string> path = RealPath(hostPath);
    if (!root || !path || !IsInside(*path, *root)) {
        return std::nullopt;
    }
    std::u16string devicePath = u"\\";
    if (path->size() > root->size()) {
        devicePath = Utf8ToUtf16(std::string_view(*path).substr(root->size()));
    }
    for (char16_t& c : devicePath) {
        if (c == u'/') {
            c = u'\\';
        }
    }
    return devicePath;
}

} // namespace platform
