// The messages of a published port that its broker has not taken yet, oldest first, in a
// bounded amount of memory: a message that does not fit pushes the oldest ones out, so what
// waits is always the newest part of the stream and a slow or absent broker costs no more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

namespace platform::publish {

class MessageRing {
public:
    explicit MessageRing(size_t capacity);

    size_t Capacity() const { return capacity_; }
    // Makes the ring hold `capacity` bytes, keeping every message (a smaller ring is made
    // only while empty).
    void Resize(size_t capacity);

    // Keeps a copy of `message`; returns the bytes of the older messages dropped for it (all
    // of `message` too when it is larger than the whole ring).
    size_t Push(std::span<const uint8_t> message);
    bool Empty() const { return lengths_.empty(); }
    size_t Bytes() const { return used_; }
    // Moves the oldest message into `message` (replacing what it held).
    void Pop(std::vector<uint8_t>& message);
    void Clear();

private:
    void DropOldest();

    size_t capacity_;
    std::unique_ptr<uint8_t[]> ring_;
    size_t start_ = 0; // where the oldest message begins
    size_t used_ = 0;
    std::deque<size_t> lengths_;
};

} // namespace platform::publish
