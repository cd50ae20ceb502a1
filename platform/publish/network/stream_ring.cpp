/*
 * Keeps the newest bytes of a stream in a circular buffer, where the byte at position p lies at
 * index p % capacity_.
 */
#include "publish/network/stream_ring.h"

#include <algorithm>
#include <cstring>

namespace platform::publish {

void StreamRing::Append(std::span<const uint8_t> bytes) {
    if (bytes.size() > capacity_) {
        // Skipped bytes still count as positions: with capacity 8 and end 5, ten bytes first move
        // the end to 7, then the eight kept bring it to 15.
        end_ += bytes.size() - capacity_;
        bytes = bytes.last(capacity_);
    }
    // Also ends the call for a zero capacity, before the modulo below.
    if (bytes.empty()) {
        return;
    }
    if (!bytes_) {
        bytes_ = std::make_unique<uint8_t[]>(capacity_);
    }
    const size_t at = static_cast<size_t>(end_ % capacity_);
    const size_t first = std::min(bytes.size(), capacity_ - at);
    memcpy(bytes_.get() + at, bytes.data(), first);
    memcpy(bytes_.get(), bytes.data() + first, bytes.size() - first);
    end_ += bytes.size();
}

StreamRing::Pieces StreamRing::From(uint64_t from) const {
    if (from >= end_ || !bytes_) {
        return {};
    }
    const size_t count = static_cast<size_t>(std::min<uint64_t>(end_ - from, capacity_));
    const size_t at = static_cast<size_t>((end_ - count) % capacity_);
    const size_t first = std::min(count, capacity_ - at);
    return {{bytes_.get() + at, first}, {bytes_.get(), count - first}};
}

} // namespace platform::publish
