/*
 * Each size that differs is tried on its own, and a stored size changes only after the buffer it
 * feeds has been resized; without a peer the transmit size is stored at once.
 */
#include "queue_size.h"

#include "receive_buffer.h"

namespace {

void SetReceiveQueue(OpenContext* context, DWORD inQueueSize) {
    // A receive queue of 2048 with a peer transmit queue of 512 asks for 2560 bytes; without a
    // peer it asks for 2048.
    const DWORD peerOutQueue = context->peer != nullptr ? context->peer->outQueueSize : 0;
    DWORD capacity = 0;
    if (ReceiveCapacity(inQueueSize, peerOutQueue, capacity) &&
        ResizeReceiveBuffer(context, capacity)) {
        context->inQueueSize = inQueueSize;
    }
}

// Without a peer the size only takes effect when a partner opens.
void SetTransmitQueue(OpenContext* context, DWORD outQueueSize) {
    OpenContext* peer = context->peer;
    if (peer == nullptr) {
        context->outQueueSize = outQueueSize;
        return;
    }
    DWORD capacity = 0;
    if (ReceiveCapacity(peer->inQueueSize, outQueueSize, capacity) &&
        ResizeReceiveBuffer(peer, capacity)) {
        context->outQueueSize = outQueueSize;
    }
}

} // namespace

bool SetQueueSizes(OpenContext* context, DWORD inQueueSize, DWORD outQueueSize) {
    if (inQueueSize != context->inQueueSize) {
        SetReceiveQueue(context, inQueueSize);
    }
    if (outQueueSize != context->outQueueSize) {
        SetTransmitQueue(context, outQueueSize);
    }
    // Comparing the stored sizes catches a failure on either side.
    return context->inQueueSize == inQueueSize && context->outQueueSize == outQueueSize;
}
