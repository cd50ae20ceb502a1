/*
 * Keeps bytes in a ring described by start_ and size_, where a reader alternates Front and Pop and
 * needs two rounds when the data wraps.
 */
#include "publish/network/client_queue.h"

#include <algorithm>
#include <cstring>

namespace platform::publish {

bool ClientQueue::Append(std::span<const uint8_t> bytes) {
    if (bytes.size() > capacity_ - size_) {
        return false;
    }
    if (!ring_) {
        ring_ = std::make_unique<uint8_t[]>(capacity_);
    }
    // With capacity 8, start_ 6 and size_ 1, three bytes go to index 7, then 0 and 1.
    size_t end = (start_ + size_) % capacity_;
    size_t first = std::min(bytes.size(), capacity_ - end);
    memcpy(ring_.get() + end, bytes.data(), first);
    memcpy(ring_.get(), bytes.data() + first, bytes.size() - first);
    size_ += bytes.size();
    return true;
}

std::span<const uint8_t> ClientQueue::Front() const {
    if (size_ == 0) {
        return {};
    }
    return {ring_.get() + start_, std::min(size_, capacity_ - start_)};
}

void ClientQueue::Pop(size_t count) {
    count = std::min(count, size_);
    start_ = (start_ + count) % capacity_;
    size_ -= count;
    if (size_ == 0) {
        start_ = 0;
    }
}

} // namespace platform::publish
