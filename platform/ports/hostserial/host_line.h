// One opening of a host tty: the descriptor in raw mode, taken exclusively (its advisory
// lock, as serial programs take it, and TIOCEXCL), with the thread that receives from it and
// the counters of its receive errors. A port holds one while its device is there, and a new
// one each time the device comes back; the last holder's release gives the device up.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "ports/hostserial/line_errors.h"
#include "ports/hostserial/tty_receiver.h"

namespace platform::ports {

// Why a tty could not be had: the platform's error and the words for a person.
struct LineRefusal {
    DWORD error = ERROR_SUCCESS;
    std::string reason;
};

class HostLine {
public:
    // Opens the tty at `path` and makes its line raw; `lineGone` (may be empty) is told once
    // when the line is found gone. Null with `refusal` set when the path is missing
    // (ERROR_FILE_NOT_FOUND), not ours (ERROR_ACCESS_DENIED), held by another program
    // (ERROR_DEVICE_IN_USE) or not a tty (ERROR_NOT_SUPPORTED).
    static std::shared_ptr<HostLine> Open(const std::string& path, TtyReceiver::LineGone lineGone,
                                          LineRefusal& refusal);
    ~HostLine();
    HostLine(const HostLine&) = delete;
    HostLine& operator=(const HostLine&) = delete;

    int Fd() const { return fd_; }
    TtyReceiver& Receiver() { return *receiver_; }
    LineErrors& Errors() { return errors_; }
    // The line fields of the DCB as the device runs them when opened.
    const DCB& OpenedAs() const { return openedAs_; }
    // What ended the line: an errno value, 0 for a hang-up; meaningful once GoneFd() is
    // readable.
    int EndCause() const { return endCause_; }

private:
    HostLine(int fd, const DCB& openedAs, TtyReceiver::LineGone lineGone);

    const int fd_;
    const DCB openedAs_;
    std::atomic<int> endCause_{0};
    LineErrors errors_;
    std::unique_ptr<TtyReceiver> receiver_;
};

} // namespace platform::ports
