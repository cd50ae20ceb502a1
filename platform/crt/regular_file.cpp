#include "crt/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

std::string NotRegular(mode_t mode) {
    return std::string("is ") + FileKindName(mode) + ", not a regular file";
}

} // namespace

const char* FileKindName(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFREG:
        return "a regular file";
    case S_IFDIR:
        return "a folder";
    case S_IFIFO:
        return "a FIFO";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFSOCK:
        return "a socket";
    default:
        return "not a plain file";
    }
}

int OpenRegularFile(const std::string& hostPath, int flags, mode_t mode, std::string& problem) {
    // O_NONBLOCK makes the open itself return at once whatever the file is; it is cleared
    // again once the file is known to be regular, where it means nothing anyway.
    const int descriptor = open(hostPath.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (descriptor < 0) {
        const int error = errno;
        // A folder refuses to be opened for writing (EISDIR), a FIFO without a reader or a
        // socket refuses a non-blocking open for writing (ENXIO): say what they are.
        struct stat status {};
        if (error != ENOENT && stat(hostPath.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            problem = NotRegular(status.st_mode);
            errno = EACCES;
            return -1;
        }
        errno = error;
        return -1;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        const int error = errno;
        close(descriptor);
        errno = error;
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        close(descriptor);
        problem = NotRegular(status.st_mode);
        errno = EACCES;
        return -1;
    }
    const int statusFlags = fcntl(descriptor, F_GETFL);
    if (statusFlags >= 0) {
        fcntl(descriptor, F_SETFL, statusFlags & ~O_NONBLOCK);
    }
    return descriptor;
}

} // namespace platform
