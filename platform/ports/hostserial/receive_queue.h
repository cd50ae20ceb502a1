// A port's receive queue: the bytes received and not yet read, in the order they came, in a
// ring of fixed capacity. Not locked: its owner guards it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <span>
#include <vector>

namespace platform::ports {

class ReceiveQueue {
public:
    explicit ReceiveQueue(size_t capacity);

    size_t Capacity() const { return bytes_.size(); }
    size_t Count() const { return count_; }
    size_t Room() const { return bytes_.size() - count_; }

    // Appends as many of `bytes` as there is room for; returns how many.
    size_t Append(std::span<const BYTE> bytes);
    // The room right behind the newest byte, up to the end of the ring, for a read straight
    // into the queue; Commit then appends what the read put there.
    std::span<BYTE> RoomAtTail();
    void Commit(size_t count);
    // Moves up to `buffer.size()` bytes from the front into `buffer`; returns how many.
    size_t Take(std::span<BYTE> buffer);
    // Drops every queued byte; the room behind them stays where it is, so a read into
    // RoomAtTail() that is under way still lands where Commit expects it.
    void Drop();
    // With nothing queued and no read into the room under way: starts the ring over at its
    // front, so that the next read can fill all of it in one piece.
    void Rewind();

private:
    std::vector<BYTE> bytes_;
    size_t head_ = 0; // index of the oldest byte
    size_t count_ = 0;
};

} // namespace platform::ports
