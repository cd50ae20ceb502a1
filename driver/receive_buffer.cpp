/*
 * Moves bytes between two openers, each with one linear buffer. A writer appends to its peer's
 * buffer at rxCount, and a reader copies from the front and shifts the rest down. Both then wake
 * the side that may be waiting for the change. No function here takes the lock, so rxCount and the
 * busy flags rely on the caller holding it.
 */
#include "receive_buffer.h"

#include <cstring>

bool ReceiveCapacity(DWORD inQueueSize, DWORD peerOutQueueSize, DWORD& capacity) {
    // Widened before adding: 0xFFFFFFFF plus 1 is 0x100000000 here and is refused, where a 32-bit
    // sum would wrap to 0.
    const ULONGLONG sum = ULONGLONG{inQueueSize} + ULONGLONG{peerOutQueueSize};
    if (sum == 0 || sum > MAXDWORD) {
        return false;
    }
    capacity = static_cast<DWORD>(sum);
    return true;
}

bool ResizeReceiveBuffer(OpenContext* context, DWORD capacity) {
    // May move the block, so pointers into the old rxBuffer are stale afterwards.
    HLOCAL resized = LocalReAlloc(context->rxBuffer, capacity, LMEM_MOVEABLE);
    if (resized == nullptr) {
        return false;
    }
    context->rxBuffer = static_cast<BYTE*>(resized);
    context->rxCapacity = capacity;
    if (context->rxCount > capacity) {
        context->rxCount = capacity;
    }
    return true;
}

namespace {

// Every waiter resets its events under the lock before it waits, so a signal given while
// no call of that kind is waiting would be dropped unseen; skipping it keeps the data path
// from paying for kernel calls that change nothing.
void SignalIfWaiting(DWORD waiting, HANDLE event) {
    if (waiting) {
        SetEvent(event);
    }
}

} // namespace

void SignalRoom(OpenContext* context) {
    SignalIfWaiting(context->maskBusy, context->maskTxEvent);
    SignalIfWaiting(context->writeBusy, context->writeRoomEvent);
}

DWORD TakeReceivedBytes(OpenContext* context, BYTE* destination, DWORD count) {
    const DWORD taken = count < context->rxCount ? count : context->rxCount;
    if (taken == 0) {
        return 0;
    }
    std::memcpy(destination, context->rxBuffer, taken);
    // The ranges can overlap: with 10 unread and 4 taken, bytes 4 to 9 move to 0 to 5.
    std::memmove(context->rxBuffer, context->rxBuffer + taken, context->rxCount - taken);
    context->rxCount -= taken;
    if (context->peer != nullptr) {
        SignalRoom(context->peer);
    }
    return taken;
}

DWORD DeliverBytes(OpenContext* receiver, const BYTE* source, DWORD count) {
    // Relies on rxCount staying within rxCapacity; the unsigned difference would wrap otherwise.
    const DWORD room = receiver->rxCapacity - receiver->rxCount;
    const DWORD delivered = count < room ? count : room;
    if (delivered == 0) {
        return 0;
    }
    std::memcpy(receiver->rxBuffer + receiver->rxCount, source, delivered);
    receiver->rxCount += delivered;
    SignalIfWaiting(receiver->maskBusy, receiver->maskRxEvent);
    SignalIfWaiting(receiver->readBusy, receiver->readDataEvent);
    return delivered;
}

void DiscardReceivedBytes(OpenContext* context) {
    const bool hadBytes = context->rxCount != 0;
    context->rxCount = 0;
    if (hadBytes && context->peer != nullptr) {
        SignalRoom(context->peer);
    }
}
