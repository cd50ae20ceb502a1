/*
 * Derives a serial line's errors from the kernel's running counters: each Take compares them with
 * the last ones seen and reports what changed.
 */
#include "ports/hostserial/line_errors.h"

#include <sys/ioctl.h>

namespace platform::ports {

// One parity error or twenty set the same single flag.
DWORD CommErrorsBetween(const serial_icounter_struct& before, const serial_icounter_struct& after) {
    DWORD errors = 0;
    errors |= after.buf_overrun != before.buf_overrun ? CE_RXOVER : 0;
    errors |= after.overrun != before.overrun ? CE_OVERRUN : 0;
    errors |= after.parity != before.parity ? CE_RXPARITY : 0;
    errors |= after.frame != before.frame ? CE_FRAME : 0;
    errors |= after.brk != before.brk ? CE_BREAK : 0;
    return errors;
}

LineErrors::LineErrors(int fd) : fd_(fd) {
    counted_ = Read(seen_);
}

bool LineErrors::Read(serial_icounter_struct& counts) const {
    return ioctl(fd_, TIOCGICOUNT, &counts) == 0;
}

DWORD LineErrors::Take() {
    std::lock_guard guard(lock_);
    serial_icounter_struct now{};
    // A device that gave no counters at construction reports no errors from then on. A failed read
    // leaves seen_ alone, so the next good one still shows the change.
    if (!counted_ || !Read(now)) {
        return 0;
    }
    const DWORD errors = CommErrorsBetween(seen_, now);
    seen_ = now;
    return errors;
}

} // namespace platform::ports
