// What the code under test says on standard error, readable while it goes on saying it: for
// lines that a thread of the code writes at a moment of its own (a lost device, its return).
#pragma once

#include <string>

namespace testing_support {

class StderrLines {
public:
    // Standard error goes to a file of its own from now on.
    StderrLines();
    // Standard error is back where it was; what was said is echoed there.
    ~StderrLines();
    StderrLines(const StderrLines&) = delete;
    StderrLines& operator=(const StderrLines&) = delete;

    // Everything said so far.
    std::string Text() const;
    bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }
    // How often `text` was said so far.
    size_t Count(const std::string& text) const;

private:
    int saved_ = -1;
    int file_ = -1;
};

} // namespace testing_support
