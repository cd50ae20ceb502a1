// FORKLINE_INPUT_WAIT: how long a built-in port whose device is lost (an unplugged receiver,
// a network source that dropped) waits for it to come back before its reads fail. One
// reader of the setting for every built-in port driver and for the boot's check of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::kernel {

inline constexpr char InputWaitVariable[] = "FORKLINE_INPUT_WAIT";

// The longest wait the setting takes: a year, in seconds.
inline constexpr uint32_t LongestInputWait = 365u * 24 * 60 * 60;

// How a lost input is waited for: `forever` (the default) for as long as the run lasts,
// else `seconds` (0: not at all, the reads fail at once).
struct InputWait {
    bool forever = true;
    std::chrono::seconds seconds{0};

    bool FailsAtOnce() const { return !forever && seconds.count() == 0; }
};

// The setting's text, a whole number of seconds from 0 to LongestInputWait; nothing with
// `problem` set (a phrase that follows the setting) when it is not one.
std::optional<InputWait> ParseInputWait(std::string_view text, std::string& problem);

// The setting as the environment holds it now: the default when unset or empty, and when it
// cannot be read (the boot refuses to start with such a value).
InputWait InputWaitSetting();

// Why the device must not come up with the environment's setting, as a refusal line without
// the program's name; empty when it may.
std::string InputWaitRefusal();

} // namespace platform::kernel
