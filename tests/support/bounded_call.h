// Calls that may block for ever when the code under test is at fault (an open of a FIFO that
// nobody has open): they fail the test instead of hanging it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace testing_support {

// Runs `call` on a thread of its own and waits for it up to `limit`. A call still running
// then is released with `release`, which must make it return (open the FIFO's other end),
// and false is returned.
bool ReturnsWithin(std::chrono::seconds limit, const std::function<void()>& call,
                   const std::function<void()>& release);

// The other end of a FIFO, opened and closed again: releases an open of it that waits.
void ReleaseFifo(const std::string& path);

} // namespace testing_support
