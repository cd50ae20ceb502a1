/*
 * Finds running processes by their socket files and carries one command to one of them. Ask
 * connects, sends the quoted command line and reads until the peer closes, so a connection serves
 * a single command and the end of the stream ends the answer. LiveProcesses uses the same Connect
 * and SocketPath to probe each socket, with the process id taken from the file name. Nothing is
 * kept between calls: failures come back as return values, with errno left set by Connect.
 */
#include "automation_client.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace ctl {

namespace {

// Longer than any command's own bound (input commands give up after 2 s).
constexpr int AnswerTimeoutMs = 30000;

} // namespace

// A variable that is set but empty counts as unset and the next choice applies. The last one
// carries the user id, so users who share a temporary folder get separate ones: /tmp and id 1000
// give /tmp/forkline-1000.
std::string RuntimeFolder() {
    if (const char* folder = getenv("FORKLINE_RUNTIME"); folder != nullptr && *folder != '\0') {
        return folder;
    }
    if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        return std::string(runtime) + "/forkline";
    }
    return (std::filesystem::temp_directory_path() / ("forkline-" + std::to_string(getuid())))
        .string();
}

namespace {

std::string SocketPath(long process) {
    return RuntimeFolder() + "/ctl-" + std::to_string(process) + ".sock";
}

} // namespace

bool ParseProcessId(const std::string& text, long& process) {
    // Nine digits end at 999999999, which fits a 32-bit long, so std::stol cannot throw. Signs and
    // blanks are refused here too; "0" passes and is turned down by the last line.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    process = std::stol(text);
    return process > 0;
}

namespace {

// Returns a connected descriptor that the caller must close, or -1 with errno set.
int Connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, so one that exactly fills sun_path is already
    // too long.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor >= 0 &&
        connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // close may change errno, and callers report or test the reason connect gave.
        int error = errno;
        close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

} // namespace

// The server takes an empty connection for a failed command.
std::vector<long> LiveProcesses() {
    std::vector<long> live;
    DIR* folder = opendir(RuntimeFolder().c_str());
    if (folder == nullptr) {
        return live;
    }
    while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        long process = 0;
        // "ctl-" and ".sock" take 9 characters, so "ctl-1234.sock" (13) leaves substr(4, 4),
        // "1234". The length test comes first because the offsets after it would wrap on a shorter
        // name.
        if (name.size() <= 9 || name.rfind("ctl-", 0) != 0 ||
            name.compare(name.size() - 5, 5, ".sock") != 0 ||
            !ParseProcessId(name.substr(4, name.size() - 9), process)) {
            continue;
        }
        int descriptor = Connect(SocketPath(process));
        if (descriptor >= 0) {
            close(descriptor);
            live.push_back(process);
        } else if (kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH) {
            unlink(SocketPath(process).c_str());
        }
    }
    closedir(folder);
    return live;
}

namespace {

std::string QuoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \"\\\n\r") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    for (char character : argument) {
        // Line breaks are written as two characters, which keeps the command on the one line that
        // CommandLine ends with a real one.
        if (character == '\n') {
            quoted += "\\n";
        } else if (character == '\r') {
            quoted += "\\r";
        } else {
            if (character == '"' || character == '\\') {
                quoted += '\\';
            }
            quoted += character;
        }
    }
    return quoted + "\"";
}

std::string CommandLine(std::vector<std::string> arguments) {
    if (arguments.size() == 2 && arguments[0] == "screenshot" && !arguments[1].empty()) {
        arguments[1] = std::filesystem::absolute(arguments[1]).string();
    }
    std::string line;
    for (const std::string& argument : arguments) {
        // QuoteArgument turns an empty argument into two quotes, so the line is empty only before
        // the first argument.
        line += (line.empty() ? "" : " ") + QuoteArgument(argument);
    }
    return line + "\n";
}

bool SendAll(int descriptor, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        // Without MSG_NOSIGNAL a peer that has closed would end this program with SIGPIPE, and Ask
        // could not go on to read the answer.
        ssize_t count = send(descriptor, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        sent += static_cast<size_t>(count);
    }
    return true;
}

bool ReceiveAll(int descriptor, std::string& answer) {
    for (;;) {
        pollfd entry{descriptor, POLLIN, 0};
        // The timeout bounds each wait for data, not the whole answer: it starts anew after every
        // piece received.
        int ready = poll(&entry, 1, AnswerTimeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        char buffer[4096];
        ssize_t count = recv(descriptor, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A server that closed before reading the whole command line ends its answer with a
        // reset instead of the end of the stream.
        if (count < 0) {
            return errno == ECONNRESET && !answer.empty();
        }
        if (count == 0) {
            return true;
        }
        answer.append(buffer, static_cast<size_t>(count));
    }
}

} // namespace

Asked Ask(long process, const std::vector<std::string>& arguments, std::string& answer) {
    int descriptor = Connect(SocketPath(process));
    if (descriptor < 0) {
        return Asked::Unreachable;
    }
    answer.clear();
    // A server that refuses the line (it is too long) answers and closes before it has read
    // the rest, so a send that fails may still leave its answer to read.
    const bool sent = SendAll(descriptor, CommandLine(arguments));
    // ReceiveAll stands first so that it runs even after a failed send. An empty answer counts
    // only when the whole line was sent.
    const bool answered = ReceiveAll(descriptor, answer) && (sent || !answer.empty());
    close(descriptor);
    return answered ? Asked::Answered : Asked::NoAnswer;
}

bool IsFailure(const std::string& answer) {
    const size_t firstLineEnd = answer.find('\n');
    // A final line break still makes one line: "error: x\n" has it at 8 and a size of 9. Longer
    // output that merely begins with "error: " is no failure.
    const bool oneLine = firstLineEnd == std::string::npos || firstLineEnd + 1 == answer.size();
    return oneLine && answer.rfind("error: ", 0) == 0;
}

} // namespace ctl
