// Waiting in tests: a condition polled until it holds, within a bound generous enough for a
// busy shared machine, never a guessed sleep.
#pragma once

#include <chrono>
#include <functional>

namespace testing_support {

// Long enough for what normally takes milliseconds on a loaded two-core machine.
inline constexpr auto Patience = std::chrono::seconds(20);

// Polls `condition` every few milliseconds until it holds or `patience` has passed; returns
// its last value.
bool Eventually(const std::function<bool()>& condition,
                std::chrono::steady_clock::duration patience = Patience);

} // namespace testing_support
