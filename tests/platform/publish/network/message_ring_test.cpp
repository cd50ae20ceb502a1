// The queue of messages waiting for a broker: whole messages in order, and the oldest
// pushed out by what does not fit.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "publish/network/message_ring.h"

namespace {

using platform::publish::MessageRing;

// The span borrows the string's bytes. A temporary from Message lives until the end of the
// statement, so a Push in that statement can still read it; a span stored for later use would
// dangle.
std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string Message(char fill, size_t length) {
    return std::string(length, fill);
}

// Empties the ring through its own interface, asking Empty before each Pop. The one buffer is
// reused, so the comparisons also need Pop to replace its contents rather than append.
std::vector<std::string> Drain(MessageRing& ring) {
    std::vector<std::string> messages;
    std::vector<uint8_t> message;
    while (!ring.Empty()) {
        ring.Pop(message);
        messages.emplace_back(message.begin(), message.end());
    }
    return messages;
}

TEST(MessageRing, MessagesComeOutWholeAndInOrderAcrossTheEndOfTheRing) {
    MessageRing ring(100);
    for (char fill : {'a', 'b', 'c'}) {
        EXPECT_EQ(ring.Push(Bytes(Message(fill, 30))), 0u);
    }
    std::vector<uint8_t> first;
    ring.Pop(first);
    EXPECT_EQ(std::string(first.begin(), first.end()), Message('a', 30));
    // Begins at 90 of 100: it lies across the end.
    EXPECT_EQ(ring.Push(Bytes(Message('d', 40))), 0u);
    // 30 + 30 + 40 is exactly the capacity, and no push dropped anything: whatever keeps messages
    // apart is not counted against the 100.
    EXPECT_EQ(ring.Bytes(), 100u);
    EXPECT_EQ(Drain(ring),
              (std::vector<std::string>{Message('b', 30), Message('c', 30), Message('d', 40)}));
}

TEST(MessageRing, WhatDoesNotFitPushesTheOldestOutAndCountsThem) {
    MessageRing ring(100);
    ring.Push(Bytes(Message('a', 40)));
    ring.Push(Bytes(Message('b', 40)));
    // Push returns the bytes lost, not the number of messages. 80 held and 40 new make 120, so the
    // 40 of a go.
    EXPECT_EQ(ring.Push(Bytes(Message('c', 40))), 40u);
    EXPECT_EQ(ring.Push(Bytes(Message('d', 90))), 80u) << "b and c make room for d";
    EXPECT_EQ(ring.Push(Bytes(Message('e', 101))), 101u) << "larger than the ring: itself";
    // An empty message drops nothing and leaves no entry: the drain below finds d alone, which
    // also shows that refusing e did not cost d its place.
    EXPECT_EQ(ring.Push({}), 0u);
    EXPECT_EQ(Drain(ring), std::vector<std::string>{Message('d', 90)});
    EXPECT_EQ(ring.Bytes(), 0u);
}

TEST(MessageRing, ItGrowsWithTheMessagesInPlaceAndShrinksOnlyWhenEmpty) {
    MessageRing ring(100);
    ring.Push(Bytes(Message('a', 60)));
    std::vector<uint8_t> first;
    ring.Pop(first);
    ring.Push(Bytes(Message('b', 30)));
    ring.Push(Bytes(Message('c', 30))); // across the end
    // b lies at 60 to 90 and c at 90 to 100 and 0 to 20, so growing has to keep a wrapped message
    // in one piece. The 60 bytes held and the 140 of d then fill the 200 exactly.
    ring.Resize(200);
    EXPECT_EQ(ring.Capacity(), 200u);
    EXPECT_EQ(ring.Push(Bytes(Message('d', 140))), 0u);
    ring.Resize(100);
    EXPECT_EQ(ring.Capacity(), 200u) << "made smaller while it holds messages";
    EXPECT_EQ(Drain(ring),
              (std::vector<std::string>{Message('b', 30), Message('c', 30), Message('d', 140)}));
    ring.Resize(100);
    EXPECT_EQ(ring.Capacity(), 100u);
}

} // namespace
