// The bytes a network client has not taken yet, in a ring of fixed capacity: a client that
// falls further behind than that is let go instead of holding the stream for the others.
// The ring is allocated when first needed, so a client that keeps up costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace platform::publish {

class ClientQueue {
public:
    explicit ClientQueue(size_t capacity) : capacity_(capacity) {}

    bool Empty() const { return size_ == 0; }
    size_t Size() const { return size_; }
    // All of `bytes`, or nothing when they do not fit.
    bool Append(std::span<const uint8_t> bytes);
    // The oldest bytes that lie in one piece; empty when the queue is.
    std::span<const uint8_t> Front() const;
    void Pop(size_t count);

private:
    const size_t capacity_;
    std::unique_ptr<uint8_t[]> ring_;
    size_t start_ = 0;
    size_t size_ = 0;
};

} // namespace platform::publish
