// poll-fanout INPUT LINK...
//
// The comparison baseline for the relay: one poll() loop that reads the tty INPUT and writes
// every byte it read to one pty per LINK (each LINK points at its pty's slave). It writes in
// full, so it loses nothing as long as the readers keep up. Runs until SIGTERM or SIGINT.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

bool MakeRaw(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        return false;
    }
    cfmakeraw(&settings);
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

// A pty whose slave stays open here, so a reader that leaves does not hang up the master.
struct Output {
    int master = -1;
    int slave = -1;
};

bool OpenOutput(const std::string& link, Output& output) {
    output.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (output.master < 0 || grantpt(output.master) != 0 || unlockpt(output.master) != 0) {
        return false;
    }
    const char* slavePath = ptsname(output.master);
    output.slave = slavePath ? open(slavePath, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (output.slave < 0 || !MakeRaw(output.slave)) {
        return false;
    }
    unlink(link.c_str());
    return symlink(slavePath, link.c_str()) == 0;
}

bool WriteAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

int Relay(int input, const std::vector<Output>& outputs) {
    char buffer[4096];
    pollfd wait{input, POLLIN, 0};
    while (!stopRequested) {
        if (poll(&wait, 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 1;
        }
        ssize_t count = read(input, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (count <= 0) {
            fprintf(stderr, "poll-fanout: the input ended\n");
            return 1;
        }
        for (const Output& output : outputs) {
            WriteAll(output.master, buffer, static_cast<size_t>(count));
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: poll-fanout INPUT LINK...\n");
        return 2;
    }
    signal(SIGTERM, RequestStop);
    signal(SIGINT, RequestStop);
    int input = open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (input < 0 || !MakeRaw(input)) {
        perror(argv[1]);
        return 1;
    }
    std::vector<Output> outputs(static_cast<size_t>(argc - 2));
    for (int i = 2; i < argc; ++i) {
        if (!OpenOutput(argv[i], outputs[static_cast<size_t>(i - 2)])) {
            perror(argv[i]);
            return 1;
        }
    }
    printf("ready\n");
    fflush(stdout);
    int result = Relay(input, outputs);
    for (int i = 2; i < argc; ++i) {
        unlink(argv[i]);
    }
    return result;
}
