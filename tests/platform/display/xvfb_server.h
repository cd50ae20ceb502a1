// A private X server (Xvfb) for tests of the window back end.
#pragma once

#include <string>

#include <sys/types.h>

namespace display_test {

class XvfbServer {
public:
    XvfbServer(); // starts Xvfb on a free display; Running() tells whether that worked
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Running() const { return !display_.empty(); }
    const std::string& Display() const { return display_; } // such as ":5"
    const std::string& Failure() const { return failure_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string failure_;
};

} // namespace display_test
