// Cuts a stream into UDP datagrams that end where NMEA sentences end (after "\n"), so a
// receiver never gets half a sentence in one datagram and the rest in the next, and that
// never exceed a size every network carries whole. A stream without sentence ends (binary)
// is cut at that size; the start of a sentence whose end has not come yet is held until it
// comes, the size is reached, or the caller flushes it after a quiet time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace platform::publish {

class SentenceDatagrams {
public:
    // An Ethernet frame's 1500 bytes less IP and UDP headers and a tunnel's, with room left.
    static constexpr size_t SafeDatagramBytes = 1400;

    using Send = std::function<void(std::span<const uint8_t> datagram)>;

    SentenceDatagrams();

    // Adds the bytes and sends every datagram they complete: whole sentences, as many as
    // fit, or a full datagram of a stream that has no sentence end in it.
    void Add(std::span<const uint8_t> bytes, const Send& send);
    // Sends what is held as it is.
    void Flush(const Send& send);
    bool Holding() const { return !held_.empty(); }

private:
    // Sends the held bytes up to their last sentence end; all of them when `full` and
    // there is none.
    void Cut(bool full, const Send& send);

    std::vector<uint8_t> held_;
};

} // namespace platform::publish
