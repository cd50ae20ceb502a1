/*
 * Opens a pseudo-terminal master and offers its slave by path, so that a test can play the far end
 * of a serial line. Send and Receive work on the master; Unplug closes it, after which neither can
 * be used.
 */
#include "pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace testing_support {

PtyPair::PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The slave can be opened only after grantpt and unlockpt have succeeded, in this order.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        throw std::runtime_error("no pty");
    }
    char name[128] = {};
    if (ptsname_r(master_, name, sizeof name) != 0) {
        throw std::runtime_error("no pty name");
    }
    slavePath_ = name;
}

PtyPair::~PtyPair() {
    Unplug();
}

void PtyPair::Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // write may take only part of the bytes, so the rest is offered again from where it
        // stopped.
        ssize_t written = write(master_, bytes.data() + sent, bytes.size() - sent);
        if (written <= 0) {
            throw std::runtime_error("pty write failed");
        }
        sent += static_cast<size_t>(written);
    }
}

std::string PtyPair::Receive(size_t count, std::chrono::milliseconds within) {
    std::string received;
    auto end = std::chrono::steady_clock::now() + within;
    while (received.size() < count) {
        // Recomputed on each pass, so that within bounds the whole call and not each single wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd entry{master_, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(left.count())) <= 0 || (entry.revents & POLLIN) == 0) {
            break;
        }
        // A read takes whatever is there, up to 4096 bytes, so the result can be longer than
        // count; on timeout it is shorter.
        char chunk[4096];
        ssize_t got = read(master_, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        received.append(chunk, static_cast<size_t>(got));
    }
    return received;
}

void PtyPair::Unplug() {
    if (master_ >= 0) {
        close(master_);
        // Marks the master as closed, so the destructor after an explicit Unplug does nothing.
        master_ = -1;
    }
}

} // namespace testing_support
