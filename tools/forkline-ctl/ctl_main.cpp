// forkline-ctl [--pid N] COMMAND ARGS...: sends one command to a Forkline process's
// automation socket and prints its answer. Arguments that hold spaces, quotes or
// backslashes (or are empty) are sent in double quotes with \" and \\ escaped; a relative
// screenshot file is made absolute, since the process may run in another folder.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// Longer than any command's own bound (input commands give up after 2 s).
constexpr int AnswerTimeoutMs = 30000;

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

std::string SocketPath(long process) {
    return RuntimeFolder() + "/ctl-" + std::to_string(process) + ".sock";
}

bool ParseProcessId(const std::string& text, long& process) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    process = std::stol(text);
    return process > 0;
}

int Connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor >= 0 &&
        connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

// Processes whose socket accepts a connection (the server takes an empty connection for a
// failed command); the sockets of dead ones are removed.
std::vector<long> LiveProcesses() {
    std::vector<long> live;
    DIR* folder = opendir(RuntimeFolder().c_str());
    if (folder == nullptr) {
        return live;
    }
    while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        long process = 0;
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

std::string QuoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \"\\\n\r") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    for (char character : argument) {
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
        line += (line.empty() ? "" : " ") + QuoteArgument(argument);
    }
    return line + "\n";
}

bool SendAll(int descriptor, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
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
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            return true;
        }
        answer.append(buffer, static_cast<size_t>(count));
    }
}

int Fail(const std::string& reason) {
    printf("error: %s\n", reason.c_str());
    return 1;
}

int Usage() {
    return Fail("usage: forkline-ctl [--pid N] COMMAND ARGS... (forkline-ctl --help lists them)");
}

int Help() {
    puts("usage: forkline-ctl [--pid N] COMMAND ARGS...\n"
         "  windows                    top-level windows of the process\n"
         "  controls [TITLE]           controls of the foreground window, or of the visible\n"
         "                             one whose title contains TITLE\n"
         "  tap X Y                    a stylus tap at a screen pixel\n"
         "  tap-control ID [TITLE]     a tap at the centre of control ID\n"
         "  choose ID TEXT [TITLE]     open combo box or list box ID and tap its item TEXT\n"
         "  type TEXT                  keystrokes to the focused control\n"
         "  key NAME                   Enter, Escape, Tab, Up, Down or Backspace\n"
         "  tray                       the notification icons\n"
         "  tap-tray ID                a tap on a notification icon\n"
         "  screenshot FILE            the screen as PNG\n"
         "  debug [N]                  the last N debug-output lines\n"
         "  post HWND MSG WPARAM LPARAM  a plain message to a window of the process\n"
         "Without --pid the only running process is used.");
    return 0;
}

// Exit 1 when the answer reports a failure, else 0. A failure is the answer's only line;
// later lines that start the same way are output (debug lines the program wrote).
int PrintAnswer(const std::string& answer) {
    fwrite(answer.data(), 1, answer.size(), stdout);
    if (!answer.empty() && answer.back() != '\n') {
        putchar('\n');
    }
    const size_t firstLineEnd = answer.find('\n');
    const bool oneLine = firstLineEnd == std::string::npos || firstLineEnd + 1 == answer.size();
    const bool failed = oneLine && answer.rfind("error: ", 0) == 0;
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && arguments[0] == "--help") {
        return Help();
    }
    long process = 0;
    if (!arguments.empty() && arguments[0] == "--pid") {
        if (arguments.size() < 2 || !ParseProcessId(arguments[1], process)) {
            return Usage();
        }
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    if (arguments.empty()) {
        return Usage();
    }
    if (process == 0) {
        std::vector<long> live = LiveProcesses();
        if (live.empty()) {
            return Fail("no Forkline process is running (in " + RuntimeFolder() + ")");
        }
        if (live.size() > 1) {
            std::string list;
            for (long candidate : live) {
                list += " " + std::to_string(candidate);
            }
            return Fail("several Forkline processes run, choose one with --pid:" + list);
        }
        process = live.front();
    }
    int descriptor = Connect(SocketPath(process));
    if (descriptor < 0) {
        return Fail("cannot reach process " + std::to_string(process) + ": " + strerror(errno));
    }
    std::string answer;
    bool answered = SendAll(descriptor, CommandLine(arguments)) && ReceiveAll(descriptor, answer);
    close(descriptor);
    if (!answered) {
        return Fail("no answer from process " + std::to_string(process));
    }
    return PrintAnswer(answer);
}
