/*
 * Turns the open and close events of one pty slave node into a running count of its open files.
 * The constructor sets up the watch, and Take() drains the queue into one Change, while holders_
 * carries the count from call to call.
 */
#include "publish/pty/program_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform::publish {

ProgramWatch::ProgramWatch(const std::string& slavePath)
    : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // IN_CLOSE covers closes of both writable and read-only files, so each balances its IN_OPEN.
    if (fd_ >= 0 && inotify_add_watch(fd_, slavePath.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        close(fd_);
        fd_ = -1;
    }
}

ProgramWatch::~ProgramWatch() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

ProgramWatch::Change ProgramWatch::Take() {
    Change change;
    alignas(inotify_event) char buffer[4096];
    // The descriptor is non-blocking, so an empty queue ends the loop with a failed read instead
    // of a wait.
    for (;;) {
        ssize_t length = read(fd_, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0) {
            break;
        }
        for (char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if ((event->mask & IN_OPEN) != 0) {
                // Tested before the increment: from one holder, a close then an open in one batch
                // sets both flags and leaves holders at 1.
                change.filled = change.filled || holders_ == 0;
                ++holders_;
            }
            // A close whose open was not counted must not take the count below zero.
            if ((event->mask & IN_CLOSE) != 0 && holders_ > 0) {
                --holders_;
                change.emptied = change.emptied || holders_ == 0;
            }
            // The queue holds thousands of events and is drained at every wake-up; should
            // it still overflow, the count may be off until the programs next come and go.
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                fprintf(stderr, "forkline: lost track of the programs on a published port\n");
            }
            // Records vary in length: len counts the name bytes after the fixed header.
            at += sizeof(inotify_event) + event->len;
        }
    }
    change.holders = holders_;
    return change;
}

} // namespace platform::publish
