// Receive errors of a host tty in ClearCommError's terms, from the kernel's counters of the
// line: a tty whose buffer overflowed counts a buffer overrun (CE_RXOVER), a UART that lost a
// byte in its FIFO an overrun (CE_OVERRUN), and framing, parity and break as they are. A
// device without counters (a pty) never reports one.
#pragma once

#include <linux/serial.h>

#include <windows.h>

#include <mutex>

namespace platform::ports {

// The CE_* bits of every counter that grew from `before` to `after`.
DWORD CommErrorsBetween(const serial_icounter_struct& before, const serial_icounter_struct& after);

class LineErrors {
public:
    // Counts from now on.
    explicit LineErrors(int fd);
    // The errors since the last call (or since the port was opened), as ClearCommError
    // reports and clears them.
    DWORD Take();

private:
    bool Read(serial_icounter_struct& counts) const;

    const int fd_;
    bool counted_ = false;
    std::mutex lock_; // guards seen_
    serial_icounter_struct seen_{};
};

} // namespace platform::ports
