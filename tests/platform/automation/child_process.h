// A helper program run as a child with a pipe on its standard output, for tests that need
// a second process of the same user (same runtime folder, inherited from the environment).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace automation_tests {

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& command);
    ~ChildProcess(); // kills the child if it still runs

    pid_t Pid() const { return pid_; }
    // The next line of its output, or false when none comes within the deadline.
    bool ReadLine(std::string& line, std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // Waits for the end and returns the exit code (-1 for a signal or a timeout).
    int Wait(std::chrono::milliseconds deadline = std::chrono::seconds(20));
    void Kill();

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffered_;
    bool reaped_ = false;
};

struct Finished {
    int exitCode = -1;
    std::string output;
};

// Runs a command to its end and collects all its output.
Finished RunToEnd(const std::vector<std::string>& command);

} // namespace automation_tests
