// The framing of UDP datagrams and MQTT messages over any stream, in any pieces, with runs
// that end anywhere: every message fits its limit, every sentence of the stream lies whole
// in one message (alone in it when one sentence goes a message), and nothing but text is
// ever dropped (only the unfinished sentence at a run's end and the line a run begins in).
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"
#include "fuzz_environment.h"
#include "publish/network/sentence_framing.h"

namespace {

using platform::publish::SentenceFraming;

bool IsText(uint8_t byte) {
    return (byte >= 0x20 && byte <= 0x7E) || byte == '\r' || byte == '\n';
}

bool IsSentenceLine(const std::string& line) {
    return line.size() >= 2 && line.size() <= SentenceFraming::LongestSentence &&
           (line[0] == '$' || line[0] == '!') &&
           std::all_of(line.begin(), line.end() - 1,
                       [](char c) { return c != '\n' && IsText(static_cast<uint8_t>(c)); });
}

// Follows the lines of what is sent, as the receiver sees them: a sentence line of the
// stream must lie whole in one message, and alone in it when one sentence goes a message.
// The first line after a stream's start may have begun before it and is not judged.
class SentenceWatch {
public:
    explicit SentenceWatch(bool alone) : alone_(alone) {}

    void Message(std::span<const uint8_t> message) {
        ++messages_;
        for (size_t i = 0; i < message.size(); ++i) {
            if (line_.empty()) {
                lineMessage_ = messages_;
                lineAtMessageStart_ = i == 0;
            }
            line_ += static_cast<char>(message[i]);
            if (message[i] != '\n') {
                continue;
            }
            if (judged_ && IsSentenceLine(line_)) {
                FuzzCheck(lineMessage_ == messages_, "a sentence lies whole in one message");
                FuzzCheck(!alone_ || (lineAtMessageStart_ && i + 1 == message.size()),
                          "a sentence goes one a message");
            }
            line_.clear();
            judged_ = true;
        }
    }

    void EndOfStream() {
        line_.clear();
        judged_ = false;
    }

private:
    const bool alone_;
    size_t messages_ = 0;
    std::string line_;
    size_t lineMessage_ = 0;
    bool lineAtMessageStart_ = false;
    bool judged_ = false;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareFuzzEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const bool oneSentence = input.ConsumeBool();
    const size_t largest = oneSentence ? 4096 : 1400;
    SentenceFraming framing(largest, oneSentence ? SentenceFraming::Packing::OneSentence
                                                 : SentenceFraming::Packing::ManySentences);
    SentenceWatch watch(oneSentence);
    std::array<size_t, 256> fed{};
    std::array<size_t, 256> sent{};
    auto send = [&](std::span<const uint8_t> message) {
        FuzzCheck(!message.empty() && message.size() <= largest, "a message fits its limit");
        watch.Message(message);
        for (uint8_t byte : message) {
            ++sent[byte];
        }
    };
    while (input.remaining_bytes() > 0) {
        if (input.ConsumeIntegralInRange<int>(0, 7) == 0) {
            framing.EndOfStream();
            watch.EndOfStream();
            continue;
        }
        const std::string piece = input.ConsumeRandomLengthString(8192);
        for (unsigned char byte : piece) {
            ++fed[byte];
        }
        framing.Add(std::span(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()), send);
    }
    for (size_t byte = 0; byte < 256; ++byte) {
        FuzzCheck(sent[byte] <= fed[byte], "nothing is sent that was not fed");
        FuzzCheck(IsText(static_cast<uint8_t>(byte)) || sent[byte] == fed[byte],
                  "a byte that no sentence holds is never dropped");
    }
    return 0;
}
