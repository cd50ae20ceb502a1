/*
 * Stores bytes in a ring tracked by the oldest byte's index and a count; the write position is
 * derived from both, so a full ring and an empty one stay distinct.
 */
#include "ports/hostserial/receive_queue.h"

#include <algorithm>
#include <cstring>

namespace platform::ports {

// The capacity must not be zero, since positions are taken modulo it.
ReceiveQueue::ReceiveQueue(size_t capacity) : bytes_(capacity) {}

size_t ReceiveQueue::Append(std::span<const BYTE> bytes) {
    const size_t appended = std::min(bytes.size(), Room());
    size_t tail = (head_ + count_) % bytes_.size();
    size_t done = 0;
    while (done < appended) {
        // Up to the end of the ring, then from its start.
        const size_t piece = std::min(appended - done, bytes_.size() - tail);
        memcpy(bytes_.data() + tail, bytes.data() + done, piece);
        done += piece;
        tail = (tail + piece) % bytes_.size();
    }
    count_ += appended;
    return appended;
}

std::span<BYTE> ReceiveQueue::RoomAtTail() {
    const size_t tail = (head_ + count_) % bytes_.size();
    // With capacity 8, head_ 2 and count_ 3 give tail 5 and a span of 3, though Room() is 5; head_
    // 6 and count_ 4 give tail 2 and all 4 free bytes.
    const size_t upToEnd = tail >= head_ && count_ != bytes_.size() ? bytes_.size() - tail : Room();
    return std::span<BYTE>(bytes_.data() + tail, std::min(upToEnd, Room()));
}

void ReceiveQueue::Commit(size_t count) {
    // Copies nothing: the bytes must already lie at the tail.
    count_ += std::min(count, Room());
}

size_t ReceiveQueue::Take(std::span<BYTE> buffer) {
    const size_t taken = std::min(buffer.size(), count_);
    size_t done = 0;
    while (done < taken) {
        const size_t piece = std::min(taken - done, bytes_.size() - head_);
        memcpy(buffer.data() + done, bytes_.data() + head_, piece);
        done += piece;
        head_ = (head_ + piece) % bytes_.size();
    }
    count_ -= taken;
    return taken;
}

void ReceiveQueue::Drop() {
    // With head_ 2 and count_ 3, the tail stays at 5.
    head_ = (head_ + count_) % bytes_.size();
    count_ = 0;
}

void ReceiveQueue::Rewind() {
    if (count_ == 0) {
        head_ = 0;
    }
}

} // namespace platform::ports
