// The stream a TCP server has taken and not yet sent to all of its clients, held once for
// all of them: each client only keeps its place in it, a stream position. Positions count
// every byte ever appended, so they never wrap; the ring keeps the newest Capacity() bytes,
// and its owner makes sure that no place still being read from lies further back than
// that. The ring is allocated when first needed, so a server nobody reads costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace platform::publish {

class StreamRing {
public:
    explicit StreamRing(size_t capacity) : capacity_(capacity) {}

    size_t Capacity() const { return capacity_; }
    // The position right after the newest byte.
    uint64_t End() const { return end_; }
    // Adds the bytes after the newest; only the newest Capacity() bytes are kept.
    void Append(std::span<const uint8_t> bytes);

    // The bytes from `from` (at most Capacity() back) to the end, in the order they came:
    // one piece, or two where the ring wraps.
    struct Pieces {
        std::span<const uint8_t> first;
        std::span<const uint8_t> second;
        size_t Size() const { return first.size() + second.size(); }
    };
    Pieces From(uint64_t from) const;

private:
    const size_t capacity_;
    std::unique_ptr<uint8_t[]> bytes_;
    uint64_t end_ = 0;
};

} // namespace platform::publish
