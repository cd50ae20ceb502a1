// inotify on a pty's slave node: every open of it by anyone is an IN_OPEN event (devpts
// reports them like any file system), so the bridge can sleep until a program comes.
#pragma once

#include <string>

namespace platform::publish {

class OpenWatch {
public:
    explicit OpenWatch(const std::string& path);
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool Valid() const { return fd_ >= 0; }
    // Readable once the node was opened.
    int Fd() const { return fd_; }

private:
    int fd_;
};

} // namespace platform::publish
