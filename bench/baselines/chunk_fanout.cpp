// chunk-fanout INPUT LINK...
//
// The relay's own design on bare ptys, the baseline that Forkline's relay is held to: reads
// of at most 100 bytes from the tty INPUT that never wait; a full chunk is followed at once
// by the next read, anything shorter (nothing included) by a 100 ms sleep; each chunk is
// written in full to one pty per LINK, one after the other. No driver and no bridge: what
// Forkline costs beyond this is the cost of its layers. Runs until SIGTERM or SIGINT.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "fanout_ptys.h"

namespace {

constexpr size_t ChunkSize = 100;
constexpr long PollIntervalNanoseconds = 100L * 1000 * 1000;

void SleepOnePollInterval() {
    timespec interval{0, PollIntervalNanoseconds};
    // A signal ends the sleep early; the loop then sees the stop request.
    nanosleep(&interval, nullptr);
}

int Relay(int input, const std::vector<baseline::Output>& outputs) {
    char buffer[ChunkSize];
    while (!baseline::stopRequested) {
        SleepOnePollInterval();
        for (;;) {
            ssize_t count = read(input, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && errno != EAGAIN) {
                perror("chunk-fanout: the input failed");
                return 1;
            }
            if (count == 0) {
                fprintf(stderr, "chunk-fanout: the input ended\n");
                return 1;
            }
            if (count > 0) {
                for (const baseline::Output& output : outputs) {
                    baseline::WriteAll(output.master, buffer, static_cast<size_t>(count));
                }
            }
            if (count != static_cast<ssize_t>(ChunkSize)) {
                break;
            }
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<baseline::Output> outputs;
    int input = baseline::OpenBaseline(argc, argv, true, outputs);
    if (input < 0) {
        return argc < 3 ? 2 : 1;
    }
    int result = Relay(input, outputs);
    baseline::RemoveLinks(argc, argv);
    return result;
}
