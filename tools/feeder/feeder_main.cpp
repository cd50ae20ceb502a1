// forkline-feeder [--pty LINK | --device PATH] [--nmea | --binary] [--rate BYTES_PER_SECOND]
//                 [--bytes COUNT]
//
// --pty LINK     make a pty, point LINK at its slave (use it in FORKLINE_PORTS), print the
//                slave's path and write into the master; the link goes when the feeder ends
// --device PATH  write into an existing tty instead
// --nmea         the simulator's GGA/RMC/GSA/GSV stream, one burst per second (default)
// --binary       the byte values 0, 1, ..., 255 over and over, zeros included
// --rate N       at most N bytes per second (default: as fast as the reader takes them)
// --bytes N      stop after N bytes (default: run until ended by SIGTERM or SIGINT)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "ports/nmeasim/simulated_receiver.h"

namespace {

struct Options {
    std::string ptyLink;
    std::string device;
    bool binary = false;
    long rate = 0;
    long long bytes = -1;
};

volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

int Usage() {
    fprintf(stderr, "usage: forkline-feeder [--pty LINK | --device PATH] [--nmea | --binary] "
                    "[--rate BYTES_PER_SECOND] [--bytes COUNT]\n");
    return 2;
}

bool ParseNumber(const char* text, long long& value) {
    char* end = nullptr;
    errno = 0;
    value = strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= 0;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        bool hasValue = i + 1 < argc;
        long long number = 0;
        if (option == "--nmea") {
            options.binary = false;
        } else if (option == "--binary") {
            options.binary = true;
        } else if (option == "--pty" && hasValue) {
            options.ptyLink = argv[++i];
        } else if (option == "--device" && hasValue) {
            options.device = argv[++i];
        } else if (option == "--rate" && hasValue && ParseNumber(argv[++i], number)) {
            options.rate = static_cast<long>(number);
        } else if (option == "--bytes" && hasValue && ParseNumber(argv[++i], number)) {
            options.bytes = number;
        } else {
            return false;
        }
    }
    return options.ptyLink.empty() != options.device.empty();
}

int OpenPty(const std::string& link) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        perror("forkline-feeder: pty");
        return -1;
    }
    termios line{};
    tcgetattr(master, &line);
    cfmakeraw(&line);
    tcsetattr(master, TCSANOW, &line);
    unlink(link.c_str());
    if (symlink(name, link.c_str()) != 0) {
        perror("forkline-feeder: link");
        return -1;
    }
    printf("%s\n", name);
    fflush(stdout);
    return master;
}

std::string NextChunk(const Options& options, uint64_t& second, unsigned& nextByte) {
    if (options.binary) {
        std::string chunk(256, '\0');
        for (char& byte : chunk) {
            byte = static_cast<char>(nextByte++ & 0xFF);
        }
        return chunk;
    }
    platform::ports::SimulatedReceiver receiver;
    return receiver.Burst(static_cast<double>(second++), std::chrono::system_clock::now());
}

// The end signals are blocked except while the feeder waits, and every wait is a ppoll that
// lets them in: a signal that comes at any other moment is kept until the next wait, which
// it then ends. A write that blocked in the kernel (a pty nobody reads) restarted after the
// handler instead, and the feeder never ended.
sigset_t waitMask;

void BlockEndSignals() {
    sigset_t ends;
    sigemptyset(&ends);
    sigaddset(&ends, SIGINT);
    sigaddset(&ends, SIGTERM);
    sigprocmask(SIG_BLOCK, &ends, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

using Clock = std::chrono::steady_clock;

constexpr long HungUpPauseNs = 100'000'000;

// Waits until `fd` takes more bytes (or, with fd -1, until `deadline`); false once a stop was
// asked for.
bool Wait(int fd, Clock::time_point deadline) {
    pollfd entry{fd, POLLOUT, 0};
    timespec timeout{};
    const timespec* bound = nullptr;
    if (fd < 0) {
        const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        timeout.tv_sec = static_cast<time_t>(seconds.count());
        timeout.tv_nsec = static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count());
        bound = &timeout;
    }
    ppoll(fd < 0 ? nullptr : &entry, fd < 0 ? 0 : 1, bound, &waitMask);
    // A pty whose last reader closed its side is hung up until the next one opens it, and
    // poll says so at once: look again a little later instead of spinning.
    if (fd >= 0 && (entry.revents & POLLHUP) != 0 && !stopRequested) {
        const timespec pause{0, HungUpPauseNs};
        ppoll(nullptr, 0, &pause, &waitMask);
    }
    return !stopRequested;
}

bool SleepUntil(Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        if (!Wait(-1, deadline)) {
            return false;
        }
    }
    return !stopRequested;
}

// Lets a signal that waits in (the writes may never block) end the feed.
bool StopAsked() {
    const timespec now{};
    ppoll(nullptr, 0, &now, &waitMask);
    return stopRequested != 0;
}

// False when the descriptor failed or a stop was asked for.
bool WriteAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        if (StopAsked()) {
            return false;
        }
        const ssize_t written = write(fd, bytes, count);
        if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
            Wait(fd, Clock::time_point::max());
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

int Feed(int fd, const Options& options) {
    const Clock::time_point start = Clock::now();
    long long sent = 0;
    uint64_t second = 0;
    unsigned nextByte = 0;
    while (!stopRequested && (options.bytes < 0 || sent < options.bytes)) {
        std::string chunk = NextChunk(options, second, nextByte);
        if (options.bytes >= 0) {
            chunk.resize(static_cast<size_t>(
                std::min<long long>(static_cast<long long>(chunk.size()), options.bytes - sent)));
        }
        // One byte at a time when paced, so the rate holds within a chunk.
        for (size_t offset = 0; offset < chunk.size() && !stopRequested;) {
            size_t piece = options.rate > 0 ? 1 : chunk.size();
            if (!WriteAll(fd, chunk.data() + offset, piece)) {
                return stopRequested ? 0 : 1;
            }
            offset += piece;
            sent += static_cast<long long>(piece);
            if (options.rate > 0 &&
                !SleepUntil(start + std::chrono::microseconds(sent * 1'000'000 / options.rate))) {
                return 0;
            }
        }
        if (!options.binary && options.rate == 0 &&
            !SleepUntil(Clock::now() + std::chrono::seconds(1))) {
            return 0;
        }
    }
    return 0;
}

// The feeder waits in ppoll, never in a write.
bool MakeNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        return Usage();
    }
    BlockEndSignals();
    signal(SIGPIPE, SIG_IGN);
    int fd = options.ptyLink.empty() ? open(options.device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)
                                     : OpenPty(options.ptyLink);
    if (fd < 0) {
        if (!options.device.empty()) {
            perror("forkline-feeder: device");
        }
        return 1;
    }
    int result = MakeNonBlocking(fd) ? Feed(fd, options) : 1;
    if (!options.ptyLink.empty()) {
        unlink(options.ptyLink.c_str());
    }
    close(fd);
    return result;
}
