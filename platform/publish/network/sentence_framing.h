// Cuts a published port's stream into the messages of a consumer that carries pieces rather
// than a stream (UDP datagrams, MQTT messages), so that each holds whole NMEA sentences and a
// receiver never gets half a sentence in one message and the rest in the next.
//
// A sentence is a line that begins with '$' or '!', holds only printable ASCII (and the CR
// before its LF) and ends with LF within LongestSentence bytes. Whatever is no sentence (a
// binary stream, a line that breaks those rules) goes on as it comes, cut at the largest
// message. Two pieces of text are never whole and are dropped: the line a stream begins in
// the middle of (its start came before the run), and the sentence whose end has not come
// when the stream ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace platform::publish {

class SentenceFraming {
public:
    enum class Packing {
        ManySentences, // as many whole sentences as fit in a message (UDP datagrams)
        OneSentence,   // one sentence a message (MQTT messages)
    };
    // Far above the standard's 82 characters, for receivers' longer proprietary sentences.
    static constexpr size_t LongestSentence = 1024;

    using Send = std::function<void(std::span<const uint8_t> message)>;

    // `largestMessage` is at least LongestSentence.
    SentenceFraming(size_t largestMessage, Packing packing);

    // Adds the bytes and sends every message they complete; only the start of a sentence
    // (or of the stream's first line) is held back for the next call.
    void Add(std::span<const uint8_t> bytes, const Send& send);
    // The stream has ended (the run is over): what is held is dropped, and the next bytes
    // begin a new stream.
    void EndOfStream();
    bool Holding() const { return !held_.empty(); }

private:
    enum class Line {
        StreamStart, // nothing of the stream yet: it may begin mid-sentence
        Leading,     // the stream's first line, begun mid-way unless it turns out no text
        LineStart,   // just after a line end
        Sentence,    // a line that is a sentence so far
        Other,       // a line that is no sentence: passed on as it comes
    };

    // The bytes of a line that is held, up to its end or the byte that shows it is none.
    size_t TakeHeldLine(std::span<const uint8_t> bytes, const Send& send);
    // The bytes of a line that is passed on, up to and with its end.
    size_t TakeOtherLine(std::span<const uint8_t> bytes, const Send& send);
    void CompleteSentence(const Send& send);
    void PassOn(std::span<const uint8_t> bytes, const Send& send);
    void SendPending(const Send& send);

    const size_t largest_;
    const Packing packing_;
    Line line_ = Line::StreamStart;
    std::vector<uint8_t> held_;
    // What this call sends next: whole sentences, or other bytes.
    std::vector<uint8_t> pending_;
    bool pendingIsSentences_ = false;
};

} // namespace platform::publish
