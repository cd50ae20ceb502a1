// The bytes of a once-a-second burst as a serial line delivers them: at most one byte per
// character time (ten bits: start, eight data, stop) after the burst began, into a
// receive buffer of fixed size. A burst that would start before the previous one is fully
// sent is skipped, as a receiver on a slow line drops fixes. Time is passed in, so the
// stream can be driven by a test clock as well as by the real one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace platform::ports {

class PacedStream {
public:
    using Clock = std::chrono::steady_clock;
    // Makes the burst of the n-th second (n from 0).
    using BurstMaker = std::function<std::string(uint64_t second)>;

    static constexpr size_t ReceiveBufferSize = 4096;

    PacedStream(BurstMaker makeBurst, Clock::time_point firstBurst, uint32_t baudRate);

    // Later bytes travel at the new rate; a rate of 0 is taken as 1.
    void SetBaudRate(uint32_t baudRate, Clock::time_point now);

    size_t Available(Clock::time_point now);
    size_t Take(std::span<uint8_t> buffer, Clock::time_point now);
    void DiscardReceived(Clock::time_point now);
    // When the next byte becomes readable, if none is readable now.
    Clock::time_point NextByteAt(Clock::time_point now);

private:
    void Advance(Clock::time_point now);
    Clock::duration CharacterTime() const;

    BurstMaker makeBurst_;
    Clock::time_point nextBurst_;
    uint64_t nextSecond_ = 0;
    uint32_t baudRate_;
    std::string unsent_;               // of the current burst, not yet on the line
    Clock::time_point sendingSince_{}; // when unsent_[0] started to travel
    std::string received_;             // arrived and not read
};

} // namespace platform::ports
