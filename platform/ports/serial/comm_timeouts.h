// The platform's read and write time-out rules for a serial port.
#pragma once

#include <chrono>
#include <optional>

#include <commapi.h>

namespace platform::ports {

using Milliseconds = std::chrono::milliseconds;

struct ReadPlan {
    bool returnAtOnce = false;            // hand back what is there, never wait
    bool returnOnFirstByte = false;       // wait for one byte at most `total`, then return
    std::optional<Milliseconds> total;    // the whole read; none: no limit
    std::optional<Milliseconds> interval; // largest gap between bytes once one arrived
};

// ReadIntervalTimeout MAXDWORD with both totals 0 returns at once; MAXDWORD interval and
// multiplier with a constant below MAXDWORD waits for the first byte up to the constant;
// otherwise multiplier x count + constant bounds the read (0: no bound) and a non-zero
// interval ends it when the line stays quiet that long after a byte. Sums saturate.
ReadPlan PlanRead(const COMMTIMEOUTS& timeouts, DWORD count);

// Multiplier x count + constant, saturated; none when both are 0 (wait as long as it takes).
std::optional<Milliseconds> PlanWrite(const COMMTIMEOUTS& timeouts, DWORD count);

} // namespace platform::ports
