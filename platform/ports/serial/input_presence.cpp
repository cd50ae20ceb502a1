/*
 * Shows a port's device state on the host's status line and logs its loss, return and final
 * give-up to standard error. Lost records the moment twice: on the steady clock, from which
 * WaitEnds works out the deadline, and as local time text for the line. StillLost rewrites the
 * line with a newer reason but the same start, and Back clears the loss and shows the device as
 * open again. The lock covers only these two records and is released before anything is printed or
 * the line is set.
 */
#include "ports/serial/input_presence.h"

#include <time.h>

#include <cstdio>

#include <host/kernel.h>

#include "kernel/status_value.h"

namespace platform::ports {
namespace {

// The local wall-clock time, as a person reading the status compares it with a clock.
std::string LocalTimeNow() {
    const time_t now = time(nullptr);
    struct tm local {};
    // Stays in place when localtime_r fails, so the line still carries a since value.
    char text[16] = "??:??:??";
    if (localtime_r(&now, &local) != nullptr) {
        strftime(text, sizeof text, "%H:%M:%S", &local);
    }
    return text;
}

} // namespace

InputPresence::InputPresence(std::string port, std::string device, kernel::InputWait wait)
    : port_(std::move(port)), device_(std::move(device)), wait_(wait) {}

InputPresence::~InputPresence() {
    SetLine("");
}

void InputPresence::SetLine(const std::string& text) {
    if (!port_.empty()) {
        HostSetStatusLine(("input." + port_).c_str(), text.c_str());
    }
}

std::string InputPresence::Who() const {
    return port_.empty() ? device_ : port_ + ": " + device_;
}

void InputPresence::Opened() {
    SetLine("device=" + kernel::StatusValue(device_) + " state=open");
}

void InputPresence::Lost(const std::string& reason) {
    {
        std::lock_guard guard(lock_);
        lostAt_ = Clock::now();
        lostSince_ = LocalTimeNow();
    }
    std::string bound;
    if (!wait_.forever) {
        bound = " for " + std::to_string(wait_.seconds.count()) + " s";
    }
    fprintf(stderr, "forkline: %s is gone (%s); waiting for it%s\n", Who().c_str(), reason.c_str(),
            bound.c_str());
    SetWaitingLine(reason);
}

void InputPresence::StillLost(const std::string& reason) {
    SetWaitingLine(reason);
}

void InputPresence::SetWaitingLine(const std::string& reason) {
    std::string since;
    {
        std::lock_guard guard(lock_);
        since = lostSince_;
    }
    SetLine("device=" + kernel::StatusValue(device_) + " state=waiting since=" + since +
            " reason=" + kernel::StatusValue(reason));
}

void InputPresence::Back() {
    {
        std::lock_guard guard(lock_);
        // Without a loss time WaitEnds gives no deadline; the old text stays until the next Lost
        // replaces it.
        lostAt_.reset();
    }
    fprintf(stderr, "forkline: %s is back\n", Who().c_str());
    Opened();
}

std::optional<InputPresence::Clock::time_point> InputPresence::WaitEnds() const {
    std::lock_guard guard(lock_);
    if (!lostAt_ || wait_.forever) {
        return std::nullopt;
    }
    // Counted from the loss, not from the latest try: lost at 100 s with a 30 s wait ends at 130
    // s, however often StillLost is called.
    return *lostAt_ + wait_.seconds;
}

void InputPresence::GaveUp() {
    fprintf(stderr, "forkline: %s did not come back within %lld s\n", Who().c_str(),
            static_cast<long long>(wait_.seconds.count()));
}

} // namespace platform::ports
