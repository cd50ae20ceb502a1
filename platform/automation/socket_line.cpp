#include "automation/socket_line.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::automation {
namespace {

int MillisecondsLeft(Deadline deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Never negative, since poll takes a negative timeout as waiting for ever.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// False on the deadline, an error, or `cancel` becoming readable.
bool WaitFor(int descriptor, short events, Deadline deadline, int cancel) {
    pollfd entries[2] = {{descriptor, events, 0}, {cancel, POLLIN, 0}};
    for (;;) {
        int ready = poll(entries, cancel >= 0 ? 2 : 1, MillisecondsLeft(deadline));
        if (ready > 0) {
            // Without a cancel descriptor poll sees one entry and the second keeps its initial 0.
            // An error or hang-up on the socket counts as ready too; the next send or recv then
            // reports it.
            return entries[1].revents == 0;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

// Appends what arrives to `data`; false at the end of the stream, on a timeout or an error.
bool ReadSome(int descriptor, Deadline deadline, std::string& data, bool& ended, int cancel) {
    // Tells an orderly close by the peer from a timeout or an error, which return false as well.
    ended = false;
    for (;;) {
        char buffer[4096];
        ssize_t count = recv(descriptor, buffer, sizeof buffer, 0);
        if (count > 0) {
            data.append(buffer, static_cast<size_t>(count));
            return true;
        }
        if (count == 0) {
            ended = true;
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        if ((errno != EAGAIN && errno != EWOULDBLOCK) ||
            !WaitFor(descriptor, POLLIN, deadline, cancel)) {
            return false;
        }
    }
}

} // namespace

bool WriteAll(int descriptor, const std::string& data, Deadline deadline, int cancel) {
    size_t written = 0;
    while (written < data.size()) {
        ssize_t count =
            send(descriptor, data.data() + written, data.size() - written, MSG_NOSIGNAL);
        if (count > 0) {
            written += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) ||
            !WaitFor(descriptor, POLLOUT, deadline, cancel)) {
            return false;
        }
    }
    return true;
}

LineRead ReadLine(int descriptor, Deadline deadline, std::string& line, int cancel) {
    std::string data;
    bool ended = false;
    for (;;) {
        size_t end = data.find('\n');
        if (end != std::string::npos) {
            line = data.substr(0, end);
            return end <= LongestCommandLine ? LineRead::Line : LineRead::TooLong;
        }
        if (data.size() > LongestCommandLine) {
            return LineRead::TooLong;
        }
        if (!ReadSome(descriptor, deadline, data, ended, cancel)) {
            return LineRead::Failed;
        }
    }
}

bool ExchangeLines(int descriptor, const std::string& line, Deadline deadline,
                   std::vector<std::string>& output) {
    if (!WriteAll(descriptor, line + "\n", deadline)) {
        return false;
    }
    std::string data;
    bool ended = false;
    while (ReadSome(descriptor, deadline, data, ended, -1)) {
    }
    // Only a closed connection marks a complete answer; otherwise `output` stays untouched.
    if (!ended) {
        return false;
    }
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        // A last line without a line feed still counts: "a\nb" gives a and b, while "a\n" gives
        // just a.
        if (end == std::string::npos) {
            end = data.size();
        }
        output.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

} // namespace platform::automation
