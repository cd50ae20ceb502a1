// inotify on a pty's slave node: every open and every last close of an open file by any
// program is an event (devpts reports them like any file system), so the bridge knows,
// asleep in poll(), when programs come and go. A program that forks shares one open file
// with its child and is counted once; the bridge's own descriptor was opened before the
// watch began and is never counted.
#pragma once

#include <string>

namespace platform::publish {

class ProgramWatch {
public:
    explicit ProgramWatch(const std::string& slavePath);
    ~ProgramWatch();
    ProgramWatch(const ProgramWatch&) = delete;
    ProgramWatch& operator=(const ProgramWatch&) = delete;

    bool Valid() const { return fd_ >= 0; }
    // Readable when there are events to take.
    int Fd() const { return fd_; }

    struct Change {
        // Open files of the slave held by programs after the events taken.
        int holders = 0;
        // The holders fell to none at some point in the events taken, even if a program
        // opened the port again since.
        bool emptied = false;
        // The holders rose from none at some point in the events taken.
        bool filled = false;
    };
    // Takes every pending event.
    Change Take();

private:
    int fd_;
    int holders_ = 0;
};

} // namespace platform::publish
