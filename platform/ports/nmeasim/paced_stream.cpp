/*
 * Models a serial line by computing, at each call, what would have arrived by the time passed in.
 * Advance does the work: it moves bytes from unsent_ to received_ at the character rate and asks
 * the burst maker for more when a burst is due. The public methods call it first, so their answers
 * hold for `now`. There is no lock here, so callers sharing a stream must serialize their calls.
 */
#include "ports/nmeasim/paced_stream.h"

#include <algorithm>
#include <cstring>

namespace platform::ports {
namespace {

constexpr int BitsPerCharacter = 10;
// After a long pause nobody waits for the fixes that were missed; the stream resumes with
// the current second instead of replaying them.
constexpr int MostSecondsToCatchUp = 2;

} // namespace

PacedStream::PacedStream(BurstMaker makeBurst, Clock::time_point firstBurst, uint32_t baudRate)
    : makeBurst_(std::move(makeBurst)), nextBurst_(firstBurst),
      baudRate_(std::max<uint32_t>(baudRate, 1)) {}

PacedStream::Clock::duration PacedStream::CharacterTime() const {
    // At 4800 baud this is 10 / 4800 s, about 2.08 ms.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(
        static_cast<int64_t>(1'000'000'000LL * BitsPerCharacter / baudRate_)));
}

void PacedStream::SetBaudRate(uint32_t baudRate, Clock::time_point now) {
    // Settles the time up to now at the old rate; the byte still travelling then starts afresh, so
    // no past time is counted at the new rate.
    Advance(now);
    baudRate_ = std::max<uint32_t>(baudRate, 1);
    if (!unsent_.empty() && sendingSince_ < now) {
        sendingSince_ = now;
    }
}

void PacedStream::Advance(Clock::time_point now) {
    for (;;) {
        if (!unsent_.empty()) {
            const Clock::duration perCharacter = CharacterTime();
            if (now < sendingSince_ + perCharacter) {
                break;
            }
            size_t arrived = static_cast<size_t>((now - sendingSince_) / perCharacter);
            arrived = std::min(arrived, unsent_.size());
            // A full receive buffer loses what arrives, as a UART overrun does.
            size_t room = ReceiveBufferSize - std::min(ReceiveBufferSize, received_.size());
            received_.append(unsent_, 0, std::min(arrived, room));
            unsent_.erase(0, arrived);
            // Moves on by whole characters only, keeping the fraction for the next call: 5 ms at
            // 4800 baud delivers 2 bytes and leaves about 0.83 ms. Bytes lost to a full buffer
            // used line time too.
            sendingSince_ += perCharacter * static_cast<int64_t>(arrived);
            if (!unsent_.empty()) {
                break;
            }
        }
        if (now < nextBurst_) {
            break;
        }
        if (now - nextBurst_ > std::chrono::seconds(MostSecondsToCatchUp)) {
            // Both counters move together, so second n stays tied to its own start time. When 5.3
            // s late, 5 seconds are dropped and the next burst is 0.3 s old.
            auto missed = (now - nextBurst_) / std::chrono::seconds(1);
            nextBurst_ += std::chrono::seconds(missed);
            nextSecond_ += static_cast<uint64_t>(missed);
        }
        const Clock::time_point burstStart = std::max(nextBurst_, sendingSince_);
        unsent_ = makeBurst_(nextSecond_);
        sendingSince_ = burstStart;
        // Skip the seconds whose burst would start while this one is still on the line.
        do {
            // A 600-byte burst at 4800 baud lasts 1.25 s, so the next one starts 2 s after it.
            // Stepping at least once lets the loop progress even if a burst is empty.
            nextBurst_ += std::chrono::seconds(1);
            ++nextSecond_;
        } while (nextBurst_ < burstStart + CharacterTime() * static_cast<int64_t>(unsent_.size()));
    }
}

size_t PacedStream::Available(Clock::time_point now) {
    Advance(now);
    return received_.size();
}

size_t PacedStream::Take(std::span<uint8_t> buffer, Clock::time_point now) {
    Advance(now);
    size_t count = std::min(buffer.size(), received_.size());
    memcpy(buffer.data(), received_.data(), count);
    received_.erase(0, count);
    return count;
}

void PacedStream::DiscardReceived(Clock::time_point now) {
    Advance(now);
    received_.clear();
}

PacedStream::Clock::time_point PacedStream::NextByteAt(Clock::time_point now) {
    Advance(now);
    if (!received_.empty()) {
        return now;
    }
    if (!unsent_.empty()) {
        return sendingSince_ + CharacterTime();
    }
    // The line is idle, and a burst's first byte is readable only after one full character time.
    return nextBurst_ + CharacterTime();
}

} // namespace platform::ports
