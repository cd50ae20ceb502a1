/*
 * Answers one-line text commands over a Unix stream socket whose path is derived from the process
 * id. A serving thread polls the listener and a wake pipe, and gives each admitted connection a
 * thread that reads a line, runs it and writes the answer. Starting and stopping share one mutex,
 * while the list of connections belongs to the serving thread and needs no lock. Stopping writes a
 * byte that the serving loop leaves in the pipe, so the pipe stays readable for the loop and for
 * the reads and writes that are handed the same descriptor.
 */
#include "automation/command_server.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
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
constexpr auto RefusalDeadline = std::chrono::milliseconds(100);
constexpr int ListenBacklog = 16;
// Connections served at once, each on a thread of its own for at most its deadlines and its
// command: a client that never sends, or sends slowly, holds only its own.
constexpr size_t MostConnections = 32;

class CommandServer {
public:
    bool Start(std::string& error);
    void Stop();

private:
    struct Connection {
        std::thread thread;
        // Set as the last step of the connection's thread, so joining a finished one waits only
        // for the thread to exit.
        std::atomic<bool> finished{false};
    };

    bool OpenSocket(std::string& error);
    void Serve();
    void Accept();
    void Answer(int connection);
    // Joins the threads whose connection has ended; all of them when `all`.
    void JoinConnections(bool all);
    void CloseDescriptors();

    std::mutex lock_;
    bool running_ = false;
    // Stays true across a stop and a new start, so the shutdown hook is registered once.
    bool stopRegistered_ = false;
    int listener_ = -1;
    int wakeRead_ = -1; // readable once the server stops: every connection gives up
    int wakeWrite_ = -1;
    std::string path_;
    std::thread thread_;
    std::list<std::unique_ptr<Connection>> connections_; // the serving thread's own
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
    // A failed query counts as a different user, so the connection is refused.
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
    // The terminating zero must fit too: a path exactly as long as sun_path is already refused.
    if (path_.size() >= sizeof address.sun_path) {
        error = "the socket path " + path_ + " is too long";
        return false;
    }
    memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    // Non-blocking, so that accept4 returns at once when a client has gone since the poll; a
    // blocked serving thread would not notice the wake pipe.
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
    // Nobody can connect before listen, and by then chmod has narrowed the file to its owner.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        chmod(path_.c_str(), S_IRUSR | S_IWUSR) != 0 || listen(listener_, ListenBacklog) != 0) {
        // The message is built before unlink, which may change errno.
        error = "cannot listen on " + path_ + ": " + strerror(errno);
        unlink(path_.c_str());
        return false;
    }
    return true;
}

// Closes whatever is open and marks it -1, so it also serves after an OpenSocket that failed
// halfway.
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

// Holds the lock through the join, so a concurrent Start waits until the old socket is gone. A
// second Stop finds nothing running and returns.
void CommandServer::Stop() {
    std::lock_guard guard(lock_);
    if (!running_) {
        return;
    }
    char wake = 1;
    ssize_t ignored = write(wakeWrite_, &wake, 1);
    (void)ignored;
    // Serve joins its connections before it returns, so no thread still uses the descriptors when
    // they are closed below.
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
            break;
        }
        // Looked at before the listener, so a stop wins over a client that is waiting.
        if (entries[1].revents != 0) {
            break;
        }
        // Frees the places of ended connections before Accept counts them; ended threads otherwise
        // stay in the list until the next client comes.
        JoinConnections(false);
        Accept();
    }
    JoinConnections(true);
}

void CommandServer::Accept() {
    int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) {
        return;
    }
    if (!PeerIsThisUser(connection)) {
        close(connection);
        return;
    }
    // With 32 entries in the list the next client is refused. This answer is written on the
    // serving thread, hence its short deadline of 100 ms.
    if (connections_.size() >= MostConnections) {
        // Said at once rather than kept waiting behind the clients already served.
        WriteAll(connection,
                 JoinLines(ErrorLine("busy: " + std::to_string(MostConnections) +
                                     " connections are being served")),
                 std::chrono::steady_clock::now() + RefusalDeadline, wakeRead_);
        close(connection);
        return;
    }
    auto served = std::make_unique<Connection>();
    // Stays valid when the unique_ptr moves into the list, since the Connection itself does not
    // move.
    Connection* entry = served.get();
    try {
        entry->thread = std::thread([this, entry, connection] {
            Answer(connection);
            close(connection);
            entry->finished = true;
        });
    } catch (const std::system_error&) {
        close(connection); // no thread to be had: the client sees the connection close
        return;
    }
    // Added only once its thread has started, so every entry in the list can be joined.
    connections_.push_back(std::move(served));
}

void CommandServer::JoinConnections(bool all) {
    for (auto entry = connections_.begin(); entry != connections_.end();) {
        if (all || (*entry)->finished) {
            (*entry)->thread.join();
            entry = connections_.erase(entry);
        } else {
            ++entry;
        }
    }
}

Output AnswerTo(LineRead read, std::string& line) {
    switch (read) {
    case LineRead::Line:
        if (!line.empty() && line.back() == '\r') {
            // Drops one carriage return, so a line ended by CR LF runs as the same command as one
            // ended by LF.
            line.pop_back();
        }
        return RunCommand(line);
    case LineRead::TooLong:
        return ErrorLine("the command line is too long (at most " +
                         std::to_string(LongestCommandLine) + " bytes)");
    case LineRead::Failed:
        break;
    }
    return ErrorLine("no command line");
}

void CommandServer::Answer(int connection) {
    std::string line;
    // Reading has 2 seconds and writing 5, each counted from its own start, so the time the
    // command takes uses up neither.
    const LineRead read = ReadLine(
        connection, std::chrono::steady_clock::now() + CommandLineDeadline, line, wakeRead_);
    WriteAll(connection, JoinLines(AnswerTo(read, line)),
             std::chrono::steady_clock::now() + AnswerDeadline, wakeRead_);
}

} // namespace

bool StartCommandServer(std::string& error) {
    return Server().Start(error);
}

void StopCommandServer() {
    Server().Stop();
}

} // namespace platform::automation
