/*
 * Finds the automation sockets of other processes and runs one command over one of them. The
 * process id lives only in the socket's file name: SocketPathFor writes it there and
 * ParseSocketName reads it back, so the two must change together. ProcessesWithSockets looks at
 * names alone and may report a process that has ended; CallProcess finds that out when it
 * connects, and then removes the file left behind.
 */
#include "automation/runtime_sockets.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "automation/socket_line.h"
#include "kernel/host_settings.h"
#include "kernel/number_text.h"

namespace platform::automation {
namespace {

constexpr const char* SocketPrefix = "ctl-";
constexpr const char* SocketSuffix = ".sock";

// The length check refuses a name with nothing between prefix and suffix: "ctl-.sock" has 9
// characters, 4 + 5. From "ctl-123.sock" the middle three characters, "123", are parsed. The lower
// bound of 1 keeps out 0, which kill() would take for the caller's whole process group.
bool ParseSocketName(const std::string& name, pid_t& process) {
    size_t prefix = strlen(SocketPrefix);
    size_t suffix = strlen(SocketSuffix);
    if (name.size() <= prefix + suffix || name.compare(0, prefix, SocketPrefix) != 0 ||
        name.compare(name.size() - suffix, suffix, SocketSuffix) != 0) {
        return false;
    }
    const std::string digits = name.substr(prefix, name.size() - prefix - suffix);
    // Decimal digits only: the names this folder's processes give their sockets.
    return digits.find_first_not_of("0123456789") == std::string::npos &&
           ParseNumber(digits, pid_t{1}, std::numeric_limits<pid_t>::max(), process) ==
               NumberCheck::Valid;
}

// A refused connection can also meet a process that has bound its socket but not yet
// listens; only a dead owner makes the file stale for sure.
bool OwnerIsDead(pid_t process) {
    // Signal 0 sends nothing and only tests for existence. A failure such as EPERM means the
    // process exists, so ESRCH alone counts as dead.
    return kill(process, 0) != 0 && errno == ESRCH;
}

bool WaitUntilConnected(int descriptor, int timeoutMs) {
    pollfd entry{descriptor, POLLOUT, 0};
    if (poll(&entry, 1, timeoutMs) != 1) {
        return false;
    }
    // A failed connection attempt also wakes poll, so the socket's pending error decides whether
    // it is really connected.
    int error = 0;
    socklen_t length = sizeof error;
    return getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

} // namespace

std::string SocketPathFor(pid_t process) {
    return GetHostSettings().runtimeFolder + "/" + SocketPrefix + std::to_string(process) +
           SocketSuffix;
}

std::vector<pid_t> ProcessesWithSockets() {
    std::vector<pid_t> processes;
    DIR* folder = opendir(GetHostSettings().runtimeFolder.c_str());
    // A folder that cannot be opened gives an empty list, the same as a folder without sockets.
    if (folder == nullptr) {
        return processes;
    }
    while (dirent* entry = readdir(folder)) {
        pid_t process = 0;
        if (ParseSocketName(entry->d_name, process)) {
            processes.push_back(process);
        }
    }
    closedir(folder);
    return processes;
}

CallOutcome CallProcess(pid_t process, const std::string& line, int timeoutMs,
                        std::vector<std::string>& output) {
    std::string path = SocketPathFor(process);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too, so a path exactly as long as sun_path is already refused.
    if (path.size() >= sizeof address.sun_path) {
        return CallOutcome::NoAnswer;
    }
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0) {
        return CallOutcome::NoAnswer;
    }
    // Taken before connecting, so time spent on the connection is taken off the exchange.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    CallOutcome outcome = CallOutcome::NoAnswer;
    if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Saved at once, because the kill() in OwnerIsDead may overwrite errno.
        int error = errno;
        if (error == ENOENT) {
            outcome = CallOutcome::Gone;
        } else if (error == ECONNREFUSED && OwnerIsDead(process)) {
            unlink(path.c_str());
            outcome = CallOutcome::Gone;
        } else if (error == EINPROGRESS || error == EAGAIN) {
            if (WaitUntilConnected(descriptor, timeoutMs) &&
                ExchangeLines(descriptor, line, deadline, output)) {
                outcome = CallOutcome::Answered;
            }
        }
    } else if (ExchangeLines(descriptor, line, deadline, output)) {
        outcome = CallOutcome::Answered;
    }
    close(descriptor);
    return outcome;
}

} // namespace platform::automation
