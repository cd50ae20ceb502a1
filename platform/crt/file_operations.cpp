// MoveFileW and DeleteFileW: files of the device by device path. Both take the entry the
// path names: a symbolic link is renamed or deleted itself, never the file it points to.
#include <winfile.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include <unistd.h>
#include <winbase.h>

#include "crt/host_error.h"
#include "kernel/device_root.h"
#include "kernel/entry_guard.h"

namespace platform::crt {
namespace {

std::optional<std::string> HostPathOf(LPCWSTR devicePath) {
    if (devicePath == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    DWORD error = ERROR_SUCCESS;
    std::optional<std::string> hostPath = platform::ResolveDeviceEntry(devicePath, error);
    if (!hostPath) {
        SetLastError(error);
    }
    return hostPath;
}

// lstat looks at a link itself, not its target, so a dangling link still counts as existing, just
// as a rename would move the link.
bool Exists(const std::string& hostPath) {
    struct stat status {};
    return lstat(hostPath.c_str(), &status) == 0;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

} // namespace
} // namespace platform::crt

WINBASEAPI BOOL WINAPI MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName) try {
    using namespace platform::crt;
    const std::optional<std::string> from = HostPathOf(existingFileName);
    if (!from) {
        return FALSE;
    }
    const std::optional<std::string> to = HostPathOf(newFileName);
    if (!to) {
        return FALSE;
    }
    // RENAME_NOREPLACE makes the check for an existing target and the rename one step: a taken
    // name fails with EEXIST, which becomes ERROR_ALREADY_EXISTS, and nothing is overwritten.
    if (renameat2(AT_FDCWD, from->c_str(), AT_FDCWD, to->c_str(), RENAME_NOREPLACE) != 0) {
        // Saved first, because the lstat in Exists can change errno.
        const int hostError = errno;
        // ENOENT names either end; the platform tells a missing file from a missing folder.
        if (hostError == ENOENT && Exists(*from)) {
            return Fail(ERROR_PATH_NOT_FOUND);
        }
        return Fail(ErrorFromErrno(hostError));
    }
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI DeleteFileW(LPCWSTR fileName) try {
    using namespace platform::crt;
    const std::optional<std::string> path = HostPathOf(fileName);
    if (!path) {
        return FALSE;
    }
    // Removes a link rather than its target. A folder is refused by Linux with EISDIR, which
    // becomes ERROR_ACCESS_DENIED.
    if (unlink(path->c_str()) != 0) {
        return Fail(ErrorFromErrno(errno));
    }
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}
