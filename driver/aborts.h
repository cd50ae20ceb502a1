// Ending calls blocked on a context without closing it, and when it closes.
//
// A blocked call keeps its busy flag until it is back under the lock, even when it was
// aborted: a second call of the same kind that started before the aborted one woke would
// reset the shared auto-reset abort event and swallow the abort, leaving the first call
// blocked for good. So the aborters do not clear the busy flags, and a new call of the
// same kind is refused until the aborted one has returned, which it does at once.
#pragma once

#include "device_context.h"

// Ends a blocked read and then a blocked write (IOCTL_SERIAL_SET_TIMEOUTS).
void AbortReadAndWrite(OpenContext* context);

// Ends every blocked call: wait-on-mask, then read, then write (IOCTL_PSL_NOTIFY, closing).
void AbortEveryCall(OpenContext* context);
