// IOCTL_SERIAL_SET_QUEUE_SIZE: the receive queue sizes this opener's buffer, the transmit
// queue sizes the peer's. Called with the lock held.
#pragma once

#include "device_context.h"

// True when both sizes are in force afterwards. A size whose buffer cannot be had (too
// big to add up in 32 bits, empty, or not allocated) leaves that side unchanged.
bool SetQueueSizes(OpenContext* context, DWORD inQueueSize, DWORD outQueueSize);
