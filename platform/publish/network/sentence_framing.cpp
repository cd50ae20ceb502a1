/*
 * Runs a small state machine over the stream: in Add, the state of the current line chooses who
 * takes the next bytes. A possible sentence gathers in held_ until its LF proves it or a byte
 * disproves it, while other bytes go straight to pending_. Output leaves through pending_ in
 * stream order, except that single-sentence packing sends held_ directly. Only line_ and held_
 * carry a partial line from one call to the next, since Add empties pending_ before it returns.
 */
#include "publish/network/sentence_framing.h"

#include <algorithm>
#include <cstring>

namespace platform::publish {
namespace {

bool StartsSentence(uint8_t byte) {
    return byte == '$' || byte == '!';
}

// What a sentence holds before its LF.
bool IsSentenceByte(uint8_t byte) {
    return (byte >= 0x20 && byte <= 0x7E) || byte == '\r';
}

} // namespace

SentenceFraming::SentenceFraming(size_t largestMessage, Packing packing)
    : largest_(std::max(largestMessage, LongestSentence)), packing_(packing) {
    held_.reserve(LongestSentence);
    pending_.reserve(largest_);
}

void SentenceFraming::Add(std::span<const uint8_t> bytes, const Send& send) {
    while (!bytes.empty()) {
        size_t used = 0;
        switch (line_) {
        case Line::StreamStart:
            // Only the state changes here; the byte itself is left for the next turn of the loop.
            line_ = StartsSentence(bytes[0]) ? Line::Sentence : Line::Leading;
            continue;
        case Line::LineStart:
            line_ = StartsSentence(bytes[0]) ? Line::Sentence : Line::Other;
            continue;
        case Line::Leading:
        case Line::Sentence:
            used = TakeHeldLine(bytes, send);
            break;
        case Line::Other:
            used = TakeOtherLine(bytes, send);
            break;
        }
        bytes = bytes.subspan(used);
    }
    SendPending(send);
}

void SentenceFraming::EndOfStream() {
    held_.clear();
    pending_.clear();
    line_ = Line::StreamStart;
}

size_t SentenceFraming::TakeHeldLine(std::span<const uint8_t> bytes, const Send& send) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            held_.insert(held_.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(i + 1));
            if (line_ == Line::Sentence) {
                CompleteSentence(send);
            }
            // A leading line is the end of a sentence whose start the stream missed.
            held_.clear();
            line_ = Line::LineStart;
            return i + 1;
        }
        // A byte other than LF in place 1024 rules the line out: with 1000 held, that is i = 23,
        // whereas an LF there still completes a sentence.
        if (!IsSentenceByte(bytes[i]) || held_.size() + i + 1 >= LongestSentence) {
            // No sentence after all: what was held goes on as it came, and so does the rest
            // of the line.
            held_.insert(held_.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(i));
            line_ = Line::Other;
            PassOn(held_, send);
            held_.clear();
            // Byte i is not taken; as the state is now Other, TakeOtherLine takes it next, so a
            // return of 0 cannot stall the loop.
            return i;
        }
    }
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    return bytes.size();
}

size_t SentenceFraming::TakeOtherLine(std::span<const uint8_t> bytes, const Send& send) {
    const void* end = memchr(bytes.data(), '\n', bytes.size());
    const size_t length =
        end != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes.data()) + 1
                       : bytes.size();
    PassOn(bytes.first(length), send);
    if (end != nullptr) {
        line_ = Line::LineStart;
    }
    return length;
}

void SentenceFraming::CompleteSentence(const Send& send) {
    // What is pending came earlier, so it goes first when the sentence may not join it: with a
    // limit of 1400, 1380 pending and 40 held make 1420, so the 1380 are sent alone.
    if (!pending_.empty() && (!pendingIsSentences_ || packing_ == Packing::OneSentence ||
                              pending_.size() + held_.size() > largest_)) {
        SendPending(send);
    }
    if (packing_ == Packing::OneSentence) {
        send(held_);
        return;
    }
    pendingIsSentences_ = true;
    pending_.insert(pending_.end(), held_.begin(), held_.end());
}

void SentenceFraming::PassOn(std::span<const uint8_t> bytes, const Send& send) {
    // Sentences and other bytes never share a message.
    if (pendingIsSentences_) {
        SendPending(send);
        pendingIsSentences_ = false;
    }
    while (!bytes.empty()) {
        // Above zero, as pending_ is emptied whenever other bytes fill it to largest_.
        const size_t taken = std::min(bytes.size(), largest_ - pending_.size());
        pending_.insert(pending_.end(), bytes.begin(),
                        bytes.begin() + static_cast<ptrdiff_t>(taken));
        bytes = bytes.subspan(taken);
        if (pending_.size() == largest_) {
            SendPending(send);
        }
    }
}

void SentenceFraming::SendPending(const Send& send) {
    if (!pending_.empty()) {
        send(pending_);
        pending_.clear();
    }
}

} // namespace platform::publish
