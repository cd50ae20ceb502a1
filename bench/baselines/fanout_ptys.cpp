#include "fanout_ptys.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace baseline {

volatile sig_atomic_t stopRequested = 0;

namespace {

void RequestStop(int) {
    stopRequested = 1;
}

} // namespace

bool MakeRaw(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        return false;
    }
    cfmakeraw(&settings);
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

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

int OpenBaseline(int argc, char** argv, bool nonBlockingInput, std::vector<Output>& outputs) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s INPUT LINK...\n", argv[0]);
        return -1;
    }
    signal(SIGTERM, RequestStop);
    signal(SIGINT, RequestStop);
    const int flags = O_RDWR | O_NOCTTY | O_CLOEXEC | (nonBlockingInput ? O_NONBLOCK : 0);
    int input = open(argv[1], flags);
    if (input < 0 || !MakeRaw(input)) {
        perror(argv[1]);
        return -1;
    }
    outputs.assign(static_cast<size_t>(argc - 2), Output{});
    for (int i = 2; i < argc; ++i) {
        if (!OpenOutput(argv[i], outputs[static_cast<size_t>(i - 2)])) {
            perror(argv[i]);
            return -1;
        }
    }
    printf("ready\n");
    fflush(stdout);
    return input;
}

void RemoveLinks(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        unlink(argv[i]);
    }
}

} // namespace baseline
