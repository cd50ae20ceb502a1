// IOCTL_SERIAL_WAIT_ON_MASK: waits, with the lock released, for an event of the context's
// wait mask: bytes arrived (EV_RXCHAR) or the transmit side drained (EV_TXEMPTY).
#pragma once

#include "control_request.h"
#include "device_context.h"

// Called without the lock; enters and leaves it itself.
ControlOutcome WaitOnMask(OpenContext* context, const ControlRequest& request);
