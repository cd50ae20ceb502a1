/*
 * Runs a real mosquitto process on a loopback port for tests. Construction finds the program,
 * picks a port and launches; a launch writes the configuration, spawns the broker and polls until
 * it accepts a connection or exits. The process id is the shared state: above 0 there is a child
 * to signal and reap, -1 means none. The port outlives a stop, so a later start listens at the
 * same address.
 */
#include "mqtt_broker.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "eventually.h"

extern char** environ;

namespace testing_support {
namespace {

// Debian puts the broker in /usr/sbin, which a plain user's PATH does not hold.
std::string FindMosquitto() {
    std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
    path += ":/usr/sbin:/sbin";
    for (size_t start = 0; start <= path.size();) {
        size_t colon = path.find(':', start);
        // For the last entry colon is npos, and substr cuts the huge length at the end of the
        // string. With "/usr/bin:/usr/sbin:/sbin", colon is 8 first, giving "/usr/bin", and the
        // search goes on at 9.
        std::string folder = path.substr(start, colon - start);
        std::string candidate = folder + "/mosquitto";
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string::npos) {
            break;
        }
        start = colon + 1;
    }
    return {};
}

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. Nothing holds
// the port once the probe is closed; 0 means the probe failed.
uint16_t FreePort() {
    int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(probe);
    return port;
}

bool Accepts(uint16_t port) {
    int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool accepted =
        connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return accepted;
}

} // namespace

MqttBroker::MqttBroker(const std::string& settings) : settings_(settings) {
    program_ = FindMosquitto();
    if (program_.empty()) {
        problem_ = "mosquitto is not installed";
        return;
    }
    // A port another test takes between the probe and the broker's bind: try another.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreePort();
        if (Launch()) {
            problem_.clear();
            return;
        }
    }
}

MqttBroker::~MqttBroker() {
    Stop();
}

bool MqttBroker::Launch() {
    const std::string config = folder_.Path() + "/mosquitto.conf";
    {
        std::ofstream out(config);
        // Started as root, the broker would drop to its own user, who cannot read here.
        if (geteuid() == 0) {
            out << "user root\n";
        }
        out << "log_dest file " << folder_.Path() << "/broker.log\n";
        out << "listener " << port_ << " 127.0.0.1\n" << settings_;
    }
    const char* arguments[] = {program_.c_str(), "-c", config.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid_, program_.c_str(), &actions, nullptr,
                                    const_cast<char**>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        problem_ = "cannot start mosquitto";
        return false;
    }
    bool exited = false;
    const bool up = Eventually([&] {
        int status = 0;
        // WNOHANG keeps the poll from blocking. A match also reaps the child, so its id must not
        // be signalled or waited for again.
        exited = waitpid(pid_, &status, WNOHANG) == pid_;
        return exited || Accepts(port_);
    });
    if (exited) {
        pid_ = -1;
    }
    if (!up || exited) {
        problem_ = "mosquitto did not come up on port " + std::to_string(port_);
        Stop();
        return false;
    }
    return true;
}

void MqttBroker::Stop() {
    if (pid_ <= 0) {
        return;
    }
    // A paused process acts on SIGTERM only once continued; without this the waitpid below would
    // hang.
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

bool MqttBroker::Start() {
    // A paused broker still counts as running, so this does not wake it.
    return pid_ > 0 || Launch();
}

void MqttBroker::Pause() {
    if (pid_ > 0) {
        kill(pid_, SIGSTOP);
    }
}

void MqttBroker::Resume() {
    if (pid_ > 0) {
        kill(pid_, SIGCONT);
    }
}

} // namespace testing_support
