/*
 * Keeps one process-wide text per key in a map behind a mutex, which both the C++ functions and
 * the exported C entry go through.
 */
#include "kernel/status_board.h"

#include <map>
#include <mutex>

#include <host/kernel.h>

#include "kernel/entry_guard.h"

namespace platform::kernel {
namespace {

class StatusBoard {
public:
    void Set(const std::string& key, const std::string& text) {
        std::lock_guard lock(mutex_);
        if (text.empty()) {
            lines_.erase(key);
        } else {
            lines_[key] = text;
        }
    }

    // Returns copies made under the lock, so the caller can use them while other threads go on
    // setting lines.
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> lines;
        lines.reserve(lines_.size());
        for (const auto& [key, text] : lines_) {
            lines.push_back(key + " " + text);
        }
        return lines;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> lines_;
};

// Never destroyed: drivers' threads may still set lines while the process ends.
StatusBoard& Board() {
    static auto* board = new StatusBoard;
    return *board;
}

} // namespace

void SetStatusLine(const std::string& key, const std::string& text) {
    Board().Set(key, text);
}

std::vector<std::string> StatusLines() {
    return Board().Lines();
}

} // namespace platform::kernel

// The function try block keeps exceptions, such as a failed allocation for the strings, from
// leaving through the C interface. A null text acts as an empty one and removes the line.
WINBASEAPI void WINAPI HostSetStatusLine(const char* key, const char* text) try {
    if (key == nullptr || *key == '\0') {
        return;
    }
    platform::kernel::SetStatusLine(key, text != nullptr ? text : "");
} catch (...) {
    platform::kernel::FailedCall();
}
