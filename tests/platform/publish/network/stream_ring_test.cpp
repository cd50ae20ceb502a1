// The ring a TCP server keeps its stream in: a place anywhere in the last Capacity() bytes
// reads back exactly what was appended from there, in one piece or two where it wraps.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "publish/network/stream_ring.h"

namespace {

using platform::publish::StreamRing;

std::string Read(const StreamRing::Pieces& pieces) {
    std::string text(pieces.first.begin(), pieces.first.end());
    text.append(pieces.second.begin(), pieces.second.end());
    return text;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(StreamRing, APlaceReadsBackWhatCameAfterIt) {
    struct Case {
        std::vector<std::string> appends;
        uint64_t from;
        std::string expected;
        size_t pieces;
    };
    // Capacity 8 throughout.
    const Case cases[] = {
        {{}, 0, "", 0},
        {{"abc"}, 0, "abc", 1},
        {{"abc"}, 2, "c", 1},
        {{"abc"}, 3, "", 0},
        {{"abcdef", "ghij"}, 2, "cdefghij", 2},        // wrapped: the oldest byte kept is "c"
        {{"abcdef", "ghij"}, 8, "ij", 1},              // after the wrap, in one piece
        {{"abcdef", "ghij"}, 6, "ghij", 2},            // straddles the ring's end
        {{"abcdefgh", "ijklmnopq"}, 9, "jklmnopq", 2}, // more than the capacity at once
    };
    for (const Case& test : cases) {
        StreamRing ring(8);
        std::string all;
        for (const std::string& append : test.appends) {
            ring.Append(Bytes(append));
            all += append;
        }
        SCOPED_TRACE(all + " from " + std::to_string(test.from));
        EXPECT_EQ(ring.End(), all.size());
        StreamRing::Pieces pieces = ring.From(test.from);
        EXPECT_EQ(Read(pieces), test.expected);
        EXPECT_EQ(pieces.Size(), test.expected.size());
        EXPECT_EQ((pieces.first.empty() ? 0 : 1) + (pieces.second.empty() ? 0 : 1), test.pieces);
    }
}

TEST(StreamRing, PositionsKeepCountingAcrossManyWraps) {
    StreamRing ring(1000);
    std::vector<uint8_t> chunk(333);
    uint64_t written = 0;
    for (int round = 0; round < 100; ++round) {
        std::iota(chunk.begin(), chunk.end(), static_cast<uint8_t>(written));
        ring.Append(chunk);
        written += chunk.size();
    }
    ASSERT_EQ(ring.End(), written);
    StreamRing::Pieces pieces = ring.From(written - 999);
    std::string tail = Read(pieces);
    ASSERT_EQ(tail.size(), 999u);
    for (size_t i = 0; i < tail.size(); ++i) {
        // Every chunk starts at its stream position's low byte and counts up.
        const uint64_t position = written - 999 + i;
        const uint64_t chunkStart = position - position % chunk.size();
        EXPECT_EQ(static_cast<uint8_t>(tail[i]),
                  static_cast<uint8_t>(chunkStart + position % chunk.size()))
            << "at " << position;
    }
}

} // namespace
