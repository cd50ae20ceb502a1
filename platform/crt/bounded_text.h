// An output buffer for formatted wide text that never writes past its end.
#pragma once

#include <climits>
#include <cstddef>
#include <string_view>

namespace platform::crt {

class BoundedText {
public:
    // `count` is the buffer's size in characters, the terminating zero included.
    BoundedText(char16_t* buffer, size_t count)
        : buffer_(count == 0 ? nullptr : buffer), room_(buffer_ == nullptr ? 0 : Limit(count - 1)) {
    }

    void Put(char16_t character) {
        if (length_ < room_) {
            buffer_[length_++] = character;
        } else {
            cut_ = true;
        }
    }

    void Put(std::u16string_view text) {
        for (size_t index = 0; index < text.size() && !cut_; ++index) {
            Put(text[index]);
        }
    }

    void Repeat(char16_t character, size_t times) {
        for (size_t index = 0; index < times && !cut_; ++index) {
            Put(character);
        }
    }

    // Terminates what was written (when there is a buffer at all) and returns its length, or
    // -1 when the text did not fit.
    int Finish() {
        if (buffer_ == nullptr) {
            return -1;
        }
        buffer_[length_] = 0;
        return cut_ ? -1 : static_cast<int>(length_);
    }

private:
    static size_t Limit(size_t room) { return room < INT_MAX ? room : INT_MAX; }

    char16_t* buffer_;
    size_t room_; // characters that fit before the terminator
    size_t length_ = 0;
    bool cut_ = false;
};

} // namespace platform::crt
