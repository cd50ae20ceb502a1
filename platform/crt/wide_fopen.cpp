// _wfopen: C stdio files of the device, opened by device path.
#include <wcrt.h>

#include <fcntl.h>

#include <cerrno>
#include <optional>
#include <string>

#include <winbase.h>

#include "crt/device_stream.h"
#include "crt/host_error.h"
#include "crt/regular_file.h"
#include "kernel/device_root.h"
#include "kernel/entry_guard.h"

namespace platform::crt {
namespace {

struct HostMode {
    std::string stdioMode; // for the stream
    int openFlags = 0;
    bool creates = false; // "w" or "a": a failure to open is a failure to write
};

// The device's modes are r, w or a, then any of +, b and t; text and binary files are the
// same on the host, so t is dropped.
std::optional<HostMode> HostModeOf(const WCHAR* mode) {
    if (mode[0] != u'r' && mode[0] != u'w' && mode[0] != u'a') {
        return std::nullopt;
    }
    HostMode host;
    host.stdioMode.push_back(static_cast<char>(mode[0]));
    bool update = false;
    for (const WCHAR* flag = mode + 1; *flag != 0; ++flag) {
        if (*flag == u'+' || *flag == u'b') {
            if (host.stdioMode.find(static_cast<char>(*flag)) != std::string::npos) {
                return std::nullopt;
            }
            host.stdioMode.push_back(static_cast<char>(*flag));
            update = update || *flag == u'+';
        } else if (*flag != u't') {
            return std::nullopt;
        }
    }
    const int access = update ? O_RDWR : (mode[0] == u'r' ? O_RDONLY : O_WRONLY);
    const int creation =
        mode[0] == u'w' ? O_CREAT | O_TRUNC : (mode[0] == u'a' ? O_CREAT | O_APPEND : 0);
    host.openFlags = access | creation;
    host.creates = creation != 0;
    return host;
}

// An open that creates fails to write whatever the reason; one of an existing file for
// update only when the file is there (a missing one is an answer, not a failure).
bool FailedToWrite(const HostMode& mode, int hostError) {
    const bool writes = (mode.openFlags & O_ACCMODE) != O_RDONLY;
    return mode.creates || (writes && hostError != ENOENT);
}

// Reports through both channels, as callers may look at the last error or at errno.
FILE* Refuse(DWORD error, int hostError) {
    SetLastError(error);
    errno = hostError;
    return nullptr;
}

} // namespace
} // namespace platform::crt

FILE* _wfopen(const WCHAR* path, const WCHAR* mode) try {
    using namespace platform::crt;
    if (path == nullptr || mode == nullptr) {
        return Refuse(ERROR_INVALID_PARAMETER, EINVAL);
    }
    const std::optional<HostMode> hostMode = HostModeOf(mode);
    if (!hostMode) {
        return Refuse(ERROR_INVALID_PARAMETER, EINVAL);
    }
    DWORD error = ERROR_SUCCESS;
    std::string problem;
    const std::optional<std::string> hostPath = platform::ResolveDevicePath(path, error, &problem);
    if (!hostPath) {
        // A link the user put in place of a file is said, as a FIFO there is; a path that
        // only climbs out ("..") is the caller's mistake.
        if (!problem.empty()) {
            fprintf(stderr, "forkline: %s; not opened\n", problem.c_str());
        }
        return Refuse(error, error == ERROR_ACCESS_DENIED ? EACCES : ENOENT);
    }
    const int descriptor = platform::OpenRegularFile(*hostPath, hostMode->openFlags, 0666, problem);
    if (descriptor < 0) {
        const int hostError = errno;
        if (!problem.empty()) {
            fprintf(stderr, "forkline: %s %s; not opened\n", hostPath->c_str(), problem.c_str());
        } else if (FailedToWrite(*hostMode, hostError)) {
            ReportUnwrittenFile(*hostPath, hostError);
        }
        return Refuse(ErrorFromErrno(hostError), hostError);
    }
    FILE* file = OpenDeviceStream(descriptor, *hostPath, hostMode->stdioMode.c_str());
    if (file == nullptr) {
        const int hostError = errno;
        return Refuse(ErrorFromErrno(hostError), hostError);
    }
    return file;
} catch (...) {
    return platform::kernel::FailedCall<FILE*>(nullptr);
}
