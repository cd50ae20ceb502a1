// Lines over a non-blocking stream socket, bounded by a deadline on both sides.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace platform::automation {

using Deadline = std::chrono::steady_clock::time_point;

// The longest command line a server reads; a longer one is refused.
constexpr size_t LongestCommandLine = 64 * 1024;

// Both give up early, returning false, once `cancel` (a descriptor, -1 for none) becomes
// readable: a server that stops need not wait out its clients' deadlines.
bool WriteAll(int descriptor, const std::string& data, Deadline deadline, int cancel = -1);

enum class LineRead { Line, TooLong, Failed };

// Reads up to the first line feed (not included). TooLong as soon as more than
// LongestCommandLine bytes came without one; Failed on a timeout or a peer that closed
// before the line ended.
LineRead ReadLine(int descriptor, Deadline deadline, std::string& line, int cancel = -1);

// Client side: sends `line` and a line feed, then reads output lines until the peer closes.
bool ExchangeLines(int descriptor, const std::string& line, Deadline deadline,
                   std::vector<std::string>& output);

} // namespace platform::automation
