// Little-endian values read from the bytes of a resource; any read past the end makes the
// reader fail for good, and every read after that gives 0.
#pragma once

#include <cstdint>
#include <span>

#include <windef.h>

namespace platform::user {

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes, size_t offset = 0)
        : bytes_(bytes), offset_(offset) {}

    bool Failed() const { return failed_; }
    size_t Offset() const { return offset_; }

    WORD Word() {
        if (!Has(2)) {
            return 0;
        }
        WORD value = static_cast<WORD>(bytes_[offset_] | (bytes_[offset_ + 1] << 8));
        offset_ += 2;
        return value;
    }

    DWORD Dword() {
        DWORD low = Word();
        DWORD high = Word();
        return low | (high << 16);
    }

    short Short() { return static_cast<short>(Word()); }

    void Skip(size_t count) {
        if (Has(count)) {
            offset_ += count;
        }
    }

    void AlignToDword() { Skip((4 - offset_ % 4) % 4); }

protected:
    void Fail() { failed_ = true; }

private:
    bool Has(size_t count) {
        if (failed_ || offset_ > bytes_.size() || count > bytes_.size() - offset_) {
            failed_ = true;
            return false;
        }
        return true;
    }

    std::span<const uint8_t> bytes_;
    size_t offset_;
    bool failed_ = false;
};

} // namespace platform::user
