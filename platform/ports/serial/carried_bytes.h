// What a port received from a device that then went away, kept for the program to read
// before anything from the device that comes back: the bytes stay in the order they came.
// Not locked: its owner guards it.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace platform::ports {

class CarriedBytes {
public:
    size_t Count() const { return bytes_.size() - read_; }

    void Append(std::span<const BYTE> bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }

    // Moves up to `buffer.size()` of the oldest bytes into `buffer`; returns how many.
    size_t Take(std::span<BYTE> buffer) {
        const size_t count = std::min(buffer.size(), Count());
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(read_), count, buffer.begin());
        read_ += count;
        if (read_ == bytes_.size()) {
            Clear();
        }
        return count;
    }

    void Clear() {
        bytes_.clear();
        read_ = 0;
    }

private:
    std::vector<BYTE> bytes_;
    size_t read_ = 0;
};

} // namespace platform::ports
