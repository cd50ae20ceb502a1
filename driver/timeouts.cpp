/*
 * Computes multiplier times count plus constant and turns a total of 0 into INFINITE, because
 * COMMTIMEOUTS uses 0 for no total limit. A write calls StartWriteDeadline once and RemainingTime
 * before each wait, so all its waits share one limit.
 */
#include "timeouts.h"

namespace {

DWORD SaturatedTotal(DWORD multiplier, DWORD count, DWORD constant) {
    const ULONGLONG total = ULONGLONG{multiplier} * count + constant;
    return total >= MAXDWORD ? MAXDWORD : static_cast<DWORD>(total);
}

} // namespace

DWORD ReadTimeout(const COMMTIMEOUTS& timeouts, DWORD count) {
    // The constant goes out as it stands here, so a constant of 0 means no wait rather than no
    // limit.
    if (timeouts.ReadIntervalTimeout == MAXDWORD &&
        timeouts.ReadTotalTimeoutMultiplier == MAXDWORD) {
        return timeouts.ReadTotalTimeoutConstant;
    }
    // An interval of MAXDWORD with no total is the serial model's non-blocking read.
    if (timeouts.ReadIntervalTimeout == MAXDWORD && timeouts.ReadTotalTimeoutMultiplier == 0 &&
        timeouts.ReadTotalTimeoutConstant == 0) {
        return 0;
    }
    const DWORD total = SaturatedTotal(timeouts.ReadTotalTimeoutMultiplier, count,
                                       timeouts.ReadTotalTimeoutConstant);
    return total == 0 ? INFINITE : total;
}

WriteDeadline StartWriteDeadline(const COMMTIMEOUTS& timeouts, DWORD count) {
    const DWORD total = SaturatedTotal(timeouts.WriteTotalTimeoutMultiplier, count,
                                       timeouts.WriteTotalTimeoutConstant);
    return WriteDeadline{GetTickCount(), total == 0 ? INFINITE : total};
}

DWORD RemainingTime(const WriteDeadline& deadline) {
    if (deadline.total == INFINITE) {
        return INFINITE;
    }
    // Unsigned, so a wrap does no harm: from 0xFFFFFFF0 to 0x10 is 0x20, or 32 ms.
    const DWORD elapsed = GetTickCount() - deadline.start;
    return elapsed >= deadline.total ? 0 : deadline.total - elapsed;
}
