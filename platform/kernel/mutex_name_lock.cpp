#include "kernel/mutex_name_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <winerror.h>

#include "kernel/host_settings.h"
#include "kernel/runtime_folder.h"
#include "kernel/utf.h"

namespace platform::kernel {
namespace {

// Long enough for any reasonable name, short enough for one file name.
constexpr size_t MaximumNameBytes = 100;
constexpr mode_t LockFileMode = 0600;

// The name is hex-encoded so that no character of it can change where the file is.
std::string LockFilePath(const std::string& name) {
    static const char digits[] = "0123456789abcdef";
    std::string path = GetHostSettings().runtimeFolder + "/mutex-";
    for (unsigned char c : name) {
        path += digits[c >> 4];
        path += digits[c & 0xF];
    }
    return path + ".lock";
}

bool SetLock(int descriptor, short type, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    int result;
    do {
        result = fcntl(descriptor, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Another user's lock file (or one that others may write) could let that user hold our name.
bool IsOwnLockFile(int descriptor, const std::string& name) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        return false;
    }
    const std::string problem = ForeignEntryProblem(status);
    if (!problem.empty()) {
        fprintf(stderr, "forkline: the lock file of the named mutex \"%s\" %s; refusing it\n",
                name.c_str(), problem.c_str());
        return false;
    }
    return (status.st_mode & 07777) == LockFileMode || fchmod(descriptor, LockFileMode) == 0;
}

} // namespace

std::unique_ptr<MutexNameLock> MutexNameLock::Take(std::u16string_view name, bool& existed,
                                                   DWORD& error) {
    std::string utf8 = Utf16ToUtf8(name);
    if (utf8.size() > MaximumNameBytes) {
        error = ERROR_INVALID_NAME;
        return nullptr;
    }
    int descriptor =
        open(LockFilePath(utf8).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, LockFileMode);
    if (descriptor < 0 || !IsOwnLockFile(descriptor, utf8)) {
        if (descriptor >= 0) {
            close(descriptor);
        }
        error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    // An exclusive lock succeeds only when no other process holds the name. It is then
    // turned into a shared one in a single step, so two newcomers never both see "new".
    existed = !SetLock(descriptor, F_WRLCK, false);
    if (!SetLock(descriptor, F_RDLCK, existed)) {
        close(descriptor);
        error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    return std::unique_ptr<MutexNameLock>(new MutexNameLock(descriptor));
}

MutexNameLock::~MutexNameLock() {
    close(descriptor_);
}

} // namespace platform::kernel
