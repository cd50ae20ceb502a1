/*
 * Sets up one inotify watch for opens of a path; a failure at either step leaves the descriptor
 * negative, which Valid() reports.
 */
#include "publish/open_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace platform::publish {

OpenWatch::OpenWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_OPEN) < 0) {
        close(fd_);
        fd_ = -1;
    }
}

OpenWatch::~OpenWatch() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

} // namespace platform::publish
