/*
 * Runs an Xvfb child process for as long as the object lives. The constructor creates a pipe,
 * starts Xvfb with the write end as descriptor 3, and reads the display number from the other end.
 * Success is a filled display_, and each failure leaves its reason in failure_ instead. The
 * destructor stops the child, also one that started but never named a display.
 */
#include "xvfb_server.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace display_test {

namespace {

constexpr int StartDeadlineMs = 20000;

// Xvfb writes the number of the display it chose, then a line feed, to this descriptor.
constexpr int DisplayFd = 3;

} // namespace

XvfbServer::XvfbServer() {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        failure_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    // Out of the way of the descriptor it is copied to, so the copy never is a no-op that
    // keeps close-on-exec.
    const int writeEnd = fcntl(pipeEnds[1], F_DUPFD_CLOEXEC, 10);
    close(pipeEnds[1]);
    pipeEnds[1] = writeEnd;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made in the child does not inherit close-on-exec, so Xvfb keeps descriptor 3 while
    // both original pipe ends close when it starts.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], DisplayFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string fd = std::to_string(DisplayFd);
    std::vector<const char*> arguments = {"Xvfb",        "-displayfd", fd.c_str(), "-screen", "0",
                                          "1024x768x24", "-nolisten",  "tcp",      nullptr};
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr,
                                     const_cast<char* const*>(arguments.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end. Otherwise the read below would not see the end of the
    // pipe when Xvfb dies, and the loop would run to its deadline.
    close(pipeEnds[1]);
    // posix_spawnp returns the error number instead of setting errno. Resetting pid_ keeps the
    // destructor from signalling a process that was never started.
    if (spawned != 0) {
        pid_ = -1;
        close(pipeEnds[0]);
        failure_ = std::string("cannot start Xvfb: ") + std::strerror(spawned);
        return;
    }
    std::string number;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(StartDeadlineMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd readable{pipeEnds[0], POLLIN, 0};
        // Waits in slices of 100 ms, so the deadline is checked even while Xvfb stays silent.
        if (poll(&readable, 1, 100) <= 0) {
            continue;
        }
        char character = 0;
        if (read(pipeEnds[0], &character, 1) != 1) {
            break; // Xvfb ended without naming a display
        }
        if (character == '\n') {
            // Reading "5" and a line feed gives ":5". A number cut off before its line feed is not
            // used.
            display_ = ":" + number;
            break;
        }
        number.push_back(character);
    }
    close(pipeEnds[0]);
    if (display_.empty()) {
        failure_ = "Xvfb did not start";
    }
}

XvfbServer::~XvfbServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Reaps the child so that no zombie is left, and returns only once Xvfb has ended.
        waitpid(pid_, &status, 0);
    }
}

} // namespace display_test
