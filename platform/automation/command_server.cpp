#include "automation/command_server.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "automation/commands.h"
#include "automation/runtime_sockets.h"
#include "automation/socket_line.h"
#include "kernel/shutdown.h"

namespace platform::automation {
namespace {

constexpr auto CommandLineDeadline = std::chrono::seconds(2);
constexpr auto AnswerDeadline = std::chrono::seconds(5);
constexpr int ListenBacklog = 16;

class CommandServer {
public:
    bool Start(std::string& error);
    void Stop();

private:
    bool OpenSocket(std::string& error);
    void Serve();
    void Answer(int connection);
    void CloseDescriptors();

    std::mutex lock_;
    bool running_ = false;
    bool stopRegistered_ = false;
    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::string path_;
    std::thread thread_;
};

CommandServer& Server() {
    static auto* server = new CommandServer; // outlives the shutdown stage that stops it
    return *server;
}

// The runtime folder is the user's own (0700), but the peer is checked all the same: a
// command can tap and post into this process.
bool PeerIsThisUser(int connection) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == geteuid();
}

std::string JoinLines(const Output& output) {
    std::string text;
    for (const std::string& line : output) {
        text += line;
        text += '\n';
    }
    return text;
}

bool CommandServer::OpenSocket(std::string& error) {
    path_ = SocketPathFor(getpid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.size() >= sizeof address.sun_path) {
        error = "the socket path " + path_ + " is too long";
        return false;
    }
    memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int wake[2] = {-1, -1};
    if (listener_ < 0 || pipe2(wake, O_CLOEXEC) != 0) {
        error = std::string("cannot make a socket: ") + strerror(errno);
        return false;
    }
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    // A file of this name can only be left by a dead process that had our pid.
    unlink(path_.c_str());
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path_.c_str(), S_IRUSR | S_IWUSR) != 0 || listen(listener_, ListenBacklog) != 0) {
        error = "cannot listen on " + path_ + ": " + strerror(errno);
        unlink(path_.c_str());
        return false;
    }
    return true;
}

void CommandServer::CloseDescriptors() {
    for (int* descriptor : {&listener_, &wakeRead_, &wakeWrite_}) {
        if (*descriptor >= 0) {
            close(*descriptor);
            *descriptor = -1;
        }
    }
}

bool CommandServer::Start(std::string& error) {
    std::lock_guard guard(lock_);
    if (running_) {
        return true;
    }
    if (!OpenSocket(error)) {
        CloseDescriptors();
        return false;
    }
    running_ = true;
    thread_ = std::thread([this] { Serve(); });
    if (!stopRegistered_) {
        stopRegistered_ = true;
        kernel::AtShutdown(kernel::ShutdownStage::Windows, [] { StopCommandServer(); });
    }
    return true;
}

void CommandServer::Stop() {
    std::lock_guard guard(lock_);
    if (!running_) {
        return;
    }
    char wake = 1;
    ssize_t ignored = write(wakeWrite_, &wake, 1);
    (void)ignored;
    thread_.join();
    unlink(path_.c_str());
    CloseDescriptors();
    running_ = false;
}

void CommandServer::Serve() {
    for (;;) {
        pollfd entries[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (poll(entries, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (entries[1].revents != 0) {
            return;
        }
        int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            continue;
        }
        if (PeerIsThisUser(connection)) {
            Answer(connection);
        }
        close(connection);
    }
}

void CommandServer::Answer(int connection) {
    std::string line;
    Output output;
    if (ReadLine(connection, std::chrono::steady_clock::now() + CommandLineDeadline, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        output = RunCommand(line);
    } else {
        output = ErrorLine("no command line");
    }
    WriteAll(connection, JoinLines(output), std::chrono::steady_clock::now() + AnswerDeadline);
}

} // namespace

bool StartCommandServer(std::string& error) {
    return Server().Start(error);
}

void StopCommandServer() {
    Server().Stop();
}

} // namespace platform::automation
