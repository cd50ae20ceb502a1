// How a lost input is waited for: FORKLINE_INPUT_WAIT bounds the wait, and a line on standard
// error says when the input is lost and when it is back. Kept in this one place until the
// built-in ports share a reader of that setting.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace platform::ports {

// How long a lost input is waited for before the run fails: nothing for as long as the run
// lasts (FORKLINE_INPUT_WAIT unset or not a number of seconds), 0 to fail at once.
std::optional<std::chrono::seconds> LostInputWait();

// "forkline: COM2: mqtt 127.0.0.1:1883/gps is gone (REASON); waiting for it[ for N s]"
void SayInputLost(const std::string& port, const std::string& device, const std::string& why,
                  std::optional<std::chrono::seconds> wait);
void SayInputBack(const std::string& port, const std::string& device);
void SayInputGivenUp(const std::string& port, const std::string& device,
                     std::chrono::seconds waited);

} // namespace platform::ports
