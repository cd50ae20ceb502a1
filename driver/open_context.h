// Creating, checking and releasing open contexts, and keeping one alive across a wait.
#pragma once

#include "device_context.h"

// A zero-filled context with its defaults, buffer and seven events, not yet in any slot.
// Returns null with ERROR_NOT_ENOUGH_MEMORY when the record cannot be allocated, or with
// ERROR_NO_SYSTEM_RESOURCES when its buffer or an event cannot be made.
OpenContext* CreateOpenContext(DeviceContext* device);

// Closes the events, frees the buffer and the record, and nulls the caller's pointer.
void ReleaseOpenContext(OpenContext*& context);

// Called with the lock held: the context is live in its device, and is not a closed record
// kept for calls in flight.
bool IsStillOpen(const OpenContext* context);

// Called with the lock held, before leaving it to wait on the context's events.
void HoldForWait(OpenContext* context);

// Called with the lock held by a call that held the context for its wait: drops the hold,
// frees the context if it was closed meanwhile and this was its last call, leaves the
// lock, and frees the device if that was the last thing keeping a deinitialised one.
void LeaveAfterWait(OpenContext* context);

// Called with the lock held by COM_Close and COM_Deinit: marks the context closed and
// forgets its peer. Returns true when no call holds it: it then no longer counts for its
// device and the caller releases it. Otherwise the last call holding it does.
bool RetireOpenContext(OpenContext* context);

// Deletes the lock and frees the device record.
void DestroyDevice(DeviceContext* device);
