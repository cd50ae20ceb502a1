// _wfopen: C stdio files of the device, opened by device path.
#include <wcrt.h>

#include <cerrno>
#include <optional>
#include <string>

#include <winbase.h>

#include "crt/host_error.h"
#include "kernel/device_root.h"
#include "kernel/entry_guard.h"

namespace platform::crt {
namespace {

// The device's modes are r, w or a, then any of +, b and t; text and binary files are the
// same on the host, so t is dropped.
std::optional<std::string> HostMode(const WCHAR* mode) {
    if (mode[0] != u'r' && mode[0] != u'w' && mode[0] != u'a') {
        return std::nullopt;
    }
    std::string host(1, static_cast<char>(mode[0]));
    for (const WCHAR* flag = mode + 1; *flag != 0; ++flag) {
        if (*flag == u'+' || *flag == u'b') {
            if (host.find(static_cast<char>(*flag)) != std::string::npos) {
                return std::nullopt;
            }
            host.push_back(static_cast<char>(*flag));
        } else if (*flag != u't') {
            return std::nullopt;
        }
    }
    return host;
}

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
    const std::optional<std::string> hostMode = HostMode(mode);
    if (!hostMode) {
        return Refuse(ERROR_INVALID_PARAMETER, EINVAL);
    }
    DWORD error = ERROR_SUCCESS;
    const std::optional<std::string> hostPath = platform::ResolveDevicePath(path, error);
    if (!hostPath) {
        return Refuse(error, error == ERROR_ACCESS_DENIED ? EACCES : ENOENT);
    }
    FILE* file = fopen(hostPath->c_str(), hostMode->c_str());
    if (file == nullptr) {
        const int hostError = errno;
        return Refuse(ErrorFromErrno(hostError), hostError);
    }
    return file;
} catch (...) {
    return platform::kernel::FailedCall<FILE*>(nullptr);
}
