/*
 * Stores message bytes back to back in one ring, with lengths_ holding the boundaries in the same
 * order; used_ is always the sum of lengths_. Both Pop and Push's eviction remove messages through
 * DropOldest, which keeps the two in step.
 */
#include "publish/network/message_ring.h"

#include <algorithm>
#include <cstring>

namespace platform::publish {

MessageRing::MessageRing(size_t capacity)
    : capacity_(capacity), ring_(std::make_unique<uint8_t[]>(capacity)) {}

void MessageRing::Resize(size_t capacity) {
    // Shrinking a ring that holds messages is silently ignored, so callers must read Capacity() to
    // learn the outcome.
    if (capacity == capacity_ || (capacity < capacity_ && used_ > 0)) {
        return;
    }
    auto ring = std::make_unique<uint8_t[]>(capacity);
    const size_t first = std::min(used_, capacity_ - start_);
    memcpy(ring.get(), ring_.get() + start_, first);
    memcpy(ring.get() + first, ring_.get(), used_ - first);
    ring_ = std::move(ring);
    capacity_ = capacity;
    start_ = 0;
}

size_t MessageRing::Push(std::span<const uint8_t> message) {
    if (message.empty()) {
        return 0;
    }
    // Refused before the loop, which would otherwise empty the ring and then call front() on an
    // empty deque.
    if (message.size() > capacity_) {
        return message.size();
    }
    size_t dropped = 0;
    // Whole messages go: with capacity 10 holding 4 and 3 bytes, pushing 5 drops the 4 and returns
    // 4.
    while (capacity_ - used_ < message.size()) {
        dropped += lengths_.front();
        DropOldest();
    }
    const size_t end = (start_ + used_) % capacity_;
    const size_t first = std::min(message.size(), capacity_ - end);
    memcpy(ring_.get() + end, message.data(), first);
    memcpy(ring_.get(), message.data() + first, message.size() - first);
    used_ += message.size();
    lengths_.push_back(message.size());
    return dropped;
}

// Requires a non-empty ring, so check Empty() first.
void MessageRing::Pop(std::vector<uint8_t>& message) {
    const size_t length = lengths_.front();
    message.resize(length);
    const size_t first = std::min(length, capacity_ - start_);
    memcpy(message.data(), ring_.get() + start_, first);
    memcpy(message.data() + first, ring_.get(), length - first);
    DropOldest();
}

void MessageRing::Clear() {
    lengths_.clear();
    start_ = 0;
    used_ = 0;
}

void MessageRing::DropOldest() {
    const size_t length = lengths_.front();
    lengths_.pop_front();
    start_ = (start_ + length) % capacity_;
    used_ -= length;
    if (used_ == 0) {
        start_ = 0;
    }
}

} // namespace platform::publish
