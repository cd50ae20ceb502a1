/*
 * Starts a program with its standard output on a pipe, reads that output line by line under a
 * deadline, and collects the exit status. The constructor spawns, ReadLine keeps surplus bytes in
 * buffered_ for its next call, and Wait and Kill share reaped_, so that a process id is not waited
 * for or signalled once its status has been collected. RunToEnd combines these steps for a program
 * that ends by itself.
 */
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/eventually.h"

extern char** environ;

namespace automation_tests {

ChildProcess::ChildProcess(const std::vector<std::string>& command) {
    int pipeEnds[2];
    // Close-on-exec keeps the original pipe ends out of the child. The copy made by adddup2 does
    // not inherit the flag, so standard output stays open there.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    std::vector<char*> arguments;
    for (const std::string& argument : command) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    // The first element must be a path, since posix_spawn does not search PATH.
    int failed = posix_spawn(&pid_, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go, or read would never report the end of the output after the
    // child exits.
    close(pipeEnds[1]);
    output_ = pipeEnds[0];
    if (failed != 0) {
        // Marked as reaped so that Kill does nothing: kill with process id -1 would signal every
        // process this user may signal.
        pid_ = -1;
        reaped_ = true;
    }
}

ChildProcess::~ChildProcess() {
    Kill();
    close(output_);
}

bool ChildProcess::ReadLine(std::string& line, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        size_t newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return true;
        }
        // Computed afresh in each round, so the deadline covers the whole line and not each piece
        // of it.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd entry{output_, POLLIN, 0};
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buffer[512];
        ssize_t count = read(output_, buffer, sizeof buffer);
        // At the end of the output an unfinished last line stays in buffered_ and is not returned.
        if (count <= 0) {
            return false;
        }
        buffered_.append(buffer, static_cast<size_t>(count));
    }
}

int ChildProcess::Wait(std::chrono::milliseconds deadline) {
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child runs, so it is polled until the deadline.
    // After a timeout the child is still unreaped and Kill can deal with it.
    if (reaped_ || !testing_support::Eventually(
                       [&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, deadline)) {
        return -1;
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Kill() {
    if (!reaped_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
    }
}

Finished RunToEnd(const std::vector<std::string>& command) {
    ChildProcess child(command);
    Finished finished;
    std::string line;
    // The 30 seconds apply to each line, not to the whole run.
    while (child.ReadLine(line, std::chrono::seconds(30))) {
        finished.output += line + "\n";
    }
    finished.exitCode = child.Wait();
    return finished;
}

} // namespace automation_tests
