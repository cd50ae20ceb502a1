/*
 * Works out, from a port's COMMTIMEOUTS and the byte count of one call, how long that read or
 * write may wait. PlanRead tries the two special MAXDWORD cases first and returns early; its
 * general case shares the saturating sum with PlanWrite.
 */
#include "ports/serial/comm_timeouts.h"

#include <cstdint>

namespace platform::ports {
namespace {

// multiplier x count + constant without wrapping: a huge product means "very long", never
// a short time-out that happens to be what the 32-bit sum wrapped to.
Milliseconds SaturatedTotal(DWORD multiplier, DWORD count, DWORD constant) {
    // Widened before multiplying: 1000 x 5000000 is 5000000000, above MAXDWORD (4294967295), and
    // is capped instead of wrapping to 705032704.
    uint64_t total = static_cast<uint64_t>(multiplier) * count + constant;
    if (total > MAXDWORD) {
        total = MAXDWORD;
    }
    return Milliseconds(total);
}

} // namespace

ReadPlan PlanRead(const COMMTIMEOUTS& timeouts, DWORD count) {
    ReadPlan plan;
    const bool intervalMax = timeouts.ReadIntervalTimeout == MAXDWORD;
    if (intervalMax && timeouts.ReadTotalTimeoutMultiplier == 0 &&
        timeouts.ReadTotalTimeoutConstant == 0) {
        plan.returnAtOnce = true;
        return plan;
    }
    if (intervalMax && timeouts.ReadTotalTimeoutMultiplier == MAXDWORD &&
        timeouts.ReadTotalTimeoutConstant != MAXDWORD) {
        plan.returnOnFirstByte = true;
        if (timeouts.ReadTotalTimeoutConstant == 0) {
            plan.returnAtOnce = true;
        }
        plan.total = Milliseconds(timeouts.ReadTotalTimeoutConstant);
        return plan;
    }
    // With both at 0 `total` stays unset, meaning no limit; a total of 0 ms would mean the
    // opposite.
    if (timeouts.ReadTotalTimeoutMultiplier != 0 || timeouts.ReadTotalTimeoutConstant != 0) {
        plan.total = SaturatedTotal(timeouts.ReadTotalTimeoutMultiplier, count,
                                    timeouts.ReadTotalTimeoutConstant);
    }
    // A MAXDWORD interval that matched neither case above sets no gap limit: with multiplier 0 and
    // constant 500 the plan is a 500 ms total alone.
    if (timeouts.ReadIntervalTimeout != 0 && !intervalMax) {
        plan.interval = Milliseconds(timeouts.ReadIntervalTimeout);
    }
    return plan;
}

std::optional<Milliseconds> PlanWrite(const COMMTIMEOUTS& timeouts, DWORD count) {
    if (timeouts.WriteTotalTimeoutMultiplier == 0 && timeouts.WriteTotalTimeoutConstant == 0) {
        return std::nullopt;
    }
    return SaturatedTotal(timeouts.WriteTotalTimeoutMultiplier, count,
                          timeouts.WriteTotalTimeoutConstant);
}

} // namespace platform::ports
