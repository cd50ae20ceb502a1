// The receive buffer of an open context: a linear array with the unread bytes packed at
// the front. It holds the owner's receive queue plus the peer's transmit queue.
#pragma once

#include "device_context.h"

// The buffer size for a receive queue plus the transmit queue that feeds it. False when the
// sum does not fit in 32 bits or is 0, so a resize never wraps to a small or empty buffer.
bool ReceiveCapacity(DWORD inQueueSize, DWORD peerOutQueueSize, DWORD& capacity);

// Resizes the buffer, keeping its contents up to the new size and dropping unread bytes
// beyond it. On failure nothing changes.
bool ResizeReceiveBuffer(OpenContext* context, DWORD capacity);

// Copies up to count unread bytes out of the context's buffer into destination, moves the
// rest to the front, and tells the peer's writer and wait-on-mask that room appeared.
DWORD TakeReceivedBytes(OpenContext* context, BYTE* destination, DWORD count);

// Appends as many of count bytes as fit to the receiver's buffer and tells its reader and
// wait-on-mask that bytes arrived. Returns the number of bytes taken.
DWORD DeliverBytes(OpenContext* receiver, const BYTE* source, DWORD count);

// Drops every unread byte of the context, telling the peer's writer that room appeared.
void DiscardReceivedBytes(OpenContext* context);

// Tells a context's writer and wait-on-mask that its peer made room or went away.
void SignalRoom(OpenContext* context);
