// poll-fanout INPUT LINK...
//
// The comparison baseline for the relay: one poll() loop that reads the tty INPUT and writes
// every byte it read to one pty per LINK (each LINK points at its pty's slave). It writes in
// full, so it loses nothing as long as the readers keep up. Runs until SIGTERM or SIGINT.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "fanout_ptys.h"

namespace {

int Relay(int input, const std::vector<baseline::Output>& outputs) {
    char buffer[4096];
    pollfd wait{input, POLLIN, 0};
    while (!baseline::stopRequested) {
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
        for (const baseline::Output& output : outputs) {
            baseline::WriteAll(output.master, buffer, static_cast<size_t>(count));
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<baseline::Output> outputs;
    int input = baseline::OpenBaseline(argc, argv, false, outputs);
    if (input < 0) {
        return argc < 3 ? 2 : 1;
    }
    int result = Relay(input, outputs);
    baseline::RemoveLinks(argc, argv);
    return result;
}
