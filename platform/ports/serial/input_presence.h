// What a built-in port tells about its device while a program holds the port open: the
// status board's line "input.COMn device=... state=open", or "state=waiting since=HH:MM:SS
// reason=..." while a lost device (an unplugged receiver, a network source that dropped) is
// waited for, and one line on standard error at the loss and one at the return. Shared by
// every built-in port that waits for its device.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "kernel/input_wait.h"

namespace platform::ports {

class InputPresence {
public:
    using Clock = std::chrono::steady_clock;

    // `port` is the device's name ("COM1"; empty when it has none, and then no board line is
    // kept), `device` what the port reads ("/dev/ttyUSB0", "tcp 192.168.1.20:10110").
    InputPresence(std::string port, std::string device, kernel::InputWait wait);
    // The port is closed: its line goes.
    ~InputPresence();
    InputPresence(const InputPresence&) = delete;
    InputPresence& operator=(const InputPresence&) = delete;

    const kernel::InputWait& Wait() const { return wait_; }

    // The device is open.
    void Opened();
    // The device went, for `reason` ("unplugged", "the server closed the connection"); the
    // wait for it begins now.
    void Lost(const std::string& reason);
    // A try to have the device again failed, for `reason`: the board says the latest.
    void StillLost(const std::string& reason);
    // The device is open again.
    void Back();
    // When the wait for the lost device ends and its reads fail; nothing while none is lost
    // or when it is waited for as long as the port is open.
    std::optional<Clock::time_point> WaitEnds() const;
    // The wait is over: says so on standard error.
    void GaveUp();

private:
    void SetLine(const std::string& text);
    void SetWaitingLine(const std::string& reason);
    std::string Who() const; // "COM1: /dev/ttyUSB0"

    const std::string port_;
    const std::string device_;
    const kernel::InputWait wait_;
    mutable std::mutex lock_; // guards lostAt_ and lostSince_
    std::optional<Clock::time_point> lostAt_;
    std::string lostSince_; // the local time of the loss, HH:MM:SS
};

} // namespace platform::ports
