// Where a published port's stream is cut into UDP datagrams and MQTT messages: whole
// sentences only, everything else as it comes, nothing unfinished at either end of a run.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "publish/network/sentence_framing.h"

namespace {

using platform::publish::SentenceFraming;
using Packing = SentenceFraming::Packing;

constexpr size_t Datagram = 1400;
constexpr size_t Message = 4096;

std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// `length` counts the line end: 40 is 38 characters and "\r\n". It has to leave room for the start
// and the number, or the resize would cut them off; "$GPTST,99," needs at least 12.
std::string Sentence(int number, size_t length = 40) {
    std::string text = "$GPTST," + std::to_string(number) + ",";
    text.resize(length - 2, 'x');
    return text + "\r\n";
}

// `count` bytes of the cycle 0, 1, ..., 255 from `first`: line ends, '$' and zeros among them.
std::string Binary(size_t count, int first = 0) {
    std::string bytes;
    for (size_t i = 0; i < count; ++i) {
        bytes += static_cast<char>((first + i) % 256);
    }
    return bytes;
}

// The pieces of one stream; an empty piece stands for its end (the run stops).
constexpr const char* EndOfRun = "";

// Runs one stream through a single SentenceFraming, so what one piece leaves unfinished is still
// there for the next. Nothing is flushed after the last piece: bytes still held then are missing
// from the result, which is how the cases see that a started sentence is held.
std::vector<std::string> Frame(const std::vector<std::string>& pieces, Packing packing,
                               size_t largest) {
    SentenceFraming framing(largest, packing);
    std::vector<std::string> sent;
    auto send = [&](std::span<const uint8_t> message) {
        // Checked for every message of every test here: no packing may exceed the largest size.
        EXPECT_LE(message.size(), largest);
        // Copied at once, so the result does not depend on how long the framing keeps the bytes
        // behind the span.
        sent.emplace_back(reinterpret_cast<const char*>(message.data()), message.size());
    };
    for (const std::string& piece : pieces) {
        if (piece.empty()) {
            framing.EndOfStream();
        } else {
            framing.Add(Bytes(piece), send);
        }
    }
    return sent;
}

TEST(SentenceFraming, MessagesHoldWholeSentencesAndNothingUnfinished) {
    const std::string a = Sentence(1), b = Sentence(2), c = Sentence(3);
    // Starts and ends as a sentence does; only the 0x80 in the middle tells that it is none.
    const std::string noisy = "$GPGGA,1\x80,2*00\r\n";
    const std::string text(3000, 't'); // text without a line end: no sentence
    // 2810 bytes, so two full datagrams and one of 10. The cycle from 0xF0 reaches its first line
    // feed at offset 26, which must not end a message early.
    const std::string binary = Binary(2 * Datagram + 10, 0xF0);
    struct Case {
        const char* what;
        Packing packing;
        size_t largest;
        std::vector<std::string> pieces;
        std::vector<std::string> expected;
    };
    // Packing joins only what is complete within one Add: a + b in one piece is one datagram, but
    // a, b and c finished by three pieces are three, because a finished sentence does not wait for
    // company.
    const Case cases[] = {
        {"whole sentences go at once, packed", Packing::ManySentences, Datagram, {a + b}, {a + b}},
        {"whole sentences go at once, one a message",
         Packing::OneSentence,
         Message,
         {a + b + c},
         {a, b, c}},
        {"a sentence cut by the reads waits for its end",
         Packing::ManySentences,
         Datagram,
         {a + b.substr(0, 10), b.substr(10), c},
         {a, b, c}},
        {"the start of a sentence is held",
         Packing::OneSentence,
         Message,
         {a + b.substr(0, 10)},
         {a}},
        {"the unfinished sentence at the end of a run is dropped",
         Packing::ManySentences,
         Datagram,
         {a + b.substr(0, 10), EndOfRun, c},
         {a, c}},
        {"a run that begins mid-sentence drops that line",
         Packing::OneSentence,
         Message,
         {a + b.substr(0, 10), EndOfRun, b.substr(10) + c},
         {a, c}},
        {"the line a stream begins in is dropped even when it ends at once",
         Packing::ManySentences,
         Datagram,
         {"\r\n" + a},
         {a}},
        {"a line with a byte no sentence holds goes on as it came",
         Packing::ManySentences,
         Datagram,
         {a + noisy + b},
         {a, noisy, b}},
        {"text without line ends is no sentence and goes in full messages",
         Packing::ManySentences,
         Datagram,
         {text},
         {text.substr(0, Datagram), text.substr(Datagram, Datagram), text.substr(2 * Datagram)}},
        {"a binary stream goes as it comes, in full messages at most",
         Packing::ManySentences,
         Datagram,
         {binary},
         {binary.substr(0, Datagram), binary.substr(Datagram, Datagram),
          binary.substr(2 * Datagram)}},
        {"what is no sentence goes before the sentence after it",
         Packing::OneSentence,
         Message,
         {a + "\x01\x02\n" + b},
         {a, "\x01\x02\n", b}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Frame(test.pieces, test.packing, test.largest), test.expected) << test.what;
    }
}

TEST(SentenceFraming, ManySentencesFillEachDatagramWithWholeOnesInOrder) {
    std::string many;
    for (int i = 0; i < 100; ++i) {
        // Lengths run from 20 to 79 and then start again, so the datagrams fill up to different
        // sizes instead of a regular multiple.
        many += Sentence(i, 20 + i % 60);
    }
    // All in one piece, since sentences are packed together only within one Add.
    std::vector<std::string> sent = Frame({many}, Packing::ManySentences, Datagram);
    std::string joined;
    for (const std::string& datagram : sent) {
        EXPECT_EQ(datagram.substr(0, 7), "$GPTST,") << "starts mid-sentence";
        EXPECT_EQ(datagram.back(), '\n') << "ends mid-sentence";
        // The next sentence would not have fitted.
        if (joined.size() + datagram.size() < many.size()) {
            // One past the end of the first sentence that is not in this datagram, as a position
            // in `many`.
            size_t next = many.find('\n', joined.size() + datagram.size()) + 1;
            // The sum comes down to next - joined.size(): this datagram and the sentence after it.
            // For the first one, sentences 0 to 35 take 1350 bytes and the next has 56, and 1406
            // is over 1400. The last datagram has no successor and is not checked.
            EXPECT_GT(datagram.size() + next - joined.size() - datagram.size(), Datagram);
        }
        joined += datagram;
    }
    // Equal to the input, so no sentence is lost, repeated or moved.
    EXPECT_EQ(joined, many);
    EXPECT_GT(sent.size(), 1u);
}

TEST(SentenceFraming, ABinaryStreamArrivesWholeInAnyPieces) {
    // Line ends followed by what starts a sentence until a binary byte shows it is none:
    // none of it may be held back or lost.
    std::string stream;
    for (int i = 0; i < 40; ++i) {
        // Each round must end in binary bytes: Frame never flushes, so a stream that ended in
        // "$GPGGA,12" would have that start held back and come out short.
        stream += Binary(256, 0xFF) + "\n$GPGGA,12" + Binary(3, 0xB5);
    }
    for (Packing packing : {Packing::ManySentences, Packing::OneSentence}) {
        // One byte at a time cuts at every possible place; 7 and 100 do not divide a round of 269
        // bytes, so their cuts fall elsewhere in each round; 4096 is as large as a message.
        for (size_t piece : {1u, 7u, 100u, 4096u}) {
            std::vector<std::string> pieces;
            for (size_t at = 0; at < stream.size(); at += piece) {
                pieces.push_back(stream.substr(at, piece));
            }
            std::string joined;
            for (const std::string& message : Frame(pieces, packing, Message)) {
                joined += message;
            }
            // Only the joined bytes are compared, as where the messages are cut may depend on the
            // pieces.
            EXPECT_EQ(joined, stream) << "in pieces of " << piece;
        }
    }
}

} // namespace
