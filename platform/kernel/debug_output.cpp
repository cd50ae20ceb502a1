#include "kernel/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>

#include <host/kernel.h>
#include <winbase.h>

#include "kernel/entry_guard.h"
#include "kernel/utf.h"

namespace platform::kernel {
namespace {

constexpr size_t KeptLines = 1000;

// FORKLINE_DEBUG set (to anything but "" or "0"): the lines go to standard error too. Without
// it standard error holds only what the user must read, as a service's journal should.
bool EchoedToStandardError() {
    static const bool echoed = [] {
        const char* setting = getenv("FORKLINE_DEBUG");
        return setting != nullptr && *setting != '\0' && std::strcmp(setting, "0") != 0;
    }();
    return echoed;
}

class DebugLog {
public:
    void Write(std::string text) {
        // A text written in two calls, the second only its line feed, is one line: the lone
        // line feed ends the line its thread left open instead of adding an empty one.
        thread_local bool lineLeftOpen = false;
        if (lineLeftOpen && text == "\n") {
            lineLeftOpen = false;
            return;
        }
        bool endsLine = !text.empty() && text.back() == '\n';
        lineLeftOpen = !endsLine;
        if (!endsLine) {
            text.push_back('\n');
        }
        std::lock_guard guard(lock_);
        // One write per call under the lock, so lines of different threads never mix.
        if (EchoedToStandardError()) {
            fwrite(text.data(), 1, text.size(), stderr);
            fflush(stderr);
        }
        text.pop_back();
        if (lines_.size() == KeptLines) {
            lines_.pop_front();
        }
        lines_.push_back(std::move(text));
    }

    std::vector<std::string> Recent(size_t count) {
        std::lock_guard guard(lock_);
        // The comparison keeps the unsigned subtraction from wrapping: with 3 lines kept and 5
        // asked for, the copy starts at 0.
        size_t first = lines_.size() > count ? lines_.size() - count : 0;
        return {lines_.begin() + static_cast<std::ptrdiff_t>(first), lines_.end()};
    }

    void Clear() {
        std::lock_guard guard(lock_);
        lines_.clear();
    }

private:
    std::mutex lock_;
    std::deque<std::string> lines_;
};

DebugLog& Log() {
    // Never destroyed: threads may still write while the process ends.
    static auto* log = new DebugLog;
    return *log;
}

} // namespace

std::vector<std::string> RecentDebugLines(size_t count) {
    return Log().Recent(count);
}

void ClearDebugLines() {
    Log().Clear();
}

} // namespace platform::kernel

WINBASEAPI void WINAPI OutputDebugStringW(LPCWSTR text) try {
    if (text == nullptr) {
        return;
    }
    platform::kernel::Log().Write(platform::Utf16ToUtf8(platform::WideView(text)));
} catch (...) {
    platform::kernel::FailedCall();
}

WINBASEAPI DWORD WINAPI HostReadDebugOutput(DWORD lines, char* buffer, DWORD size) try {
    std::string text;
    for (const std::string& line : platform::kernel::RecentDebugLines(lines)) {
        text += line;
        text += '\n';
    }
    if (buffer != nullptr && size > 0) {
        size_t copied = std::min<size_t>(text.size(), size - 1);
        text.copy(buffer, copied);
        buffer[copied] = '\0';
    }
    // The full length without the terminator, even if the text was cut: 10 bytes with a size of 4
    // store 3 and a terminator and return 10.
    return static_cast<DWORD>(text.size());
} catch (...) {
    return platform::kernel::FailedCall<DWORD>(0);
}

WINBASEAPI void WINAPI HostClearDebugOutput(void) try {
    platform::kernel::ClearDebugLines();
} catch (...) {
    platform::kernel::FailedCall();
}
