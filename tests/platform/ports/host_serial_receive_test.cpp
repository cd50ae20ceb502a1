// The pieces of the host serial port's receiving side: its ring and the line's error counts.
#include <string>

#include <gtest/gtest.h>

#include "ports/hostserial/line_errors.h"
#include "ports/hostserial/receive_queue.h"

namespace {

using platform::ports::CommErrorsBetween;
using platform::ports::ReceiveQueue;

std::span<const BYTE> Bytes(const std::string& text) {
    return std::span<const BYTE>(reinterpret_cast<const BYTE*>(text.data()), text.size());
}

std::string TakeAll(ReceiveQueue& queue) {
    std::string taken(queue.Count(), '\0');
    queue.Take(std::span<BYTE>(reinterpret_cast<BYTE*>(taken.data()), taken.size()));
    return taken;
}

TEST(ReceiveQueue, KeepsTheOrderAcrossTheEndOfTheRingAndTakesNoMoreThanFits) {
    ReceiveQueue queue(8);
    EXPECT_EQ(queue.Append(Bytes("abcdef")), 6u);
    std::string front(4, '\0');
    queue.Take(std::span<BYTE>(reinterpret_cast<BYTE*>(front.data()), front.size()));
    EXPECT_EQ(front, "abcd");
    // Two bytes in the middle of the ring; the next ones wrap round its end.
    EXPECT_EQ(queue.Append(Bytes("ghijklmn")), 6u) << "only the room is taken";
    EXPECT_EQ(queue.Room(), 0u);
    EXPECT_EQ(TakeAll(queue), "efghijkl");

    // Emptied, it starts over at its front once told to.
    queue.Rewind();
    // A read straight into the ring sees the room up to its end, then from its start.
    EXPECT_EQ(queue.Append(Bytes("123")), 3u);
    queue.Take(std::span<BYTE>(reinterpret_cast<BYTE*>(front.data()), 2));
    std::span<BYTE> room = queue.RoomAtTail();
    EXPECT_EQ(room.size(), 5u);
    room[0] = '4';
    queue.Commit(1);
    EXPECT_EQ(queue.RoomAtTail().size(), 4u);
    EXPECT_EQ(TakeAll(queue), "34");
}

// The receiving thread reads into the room outside the lock; a purge meanwhile drops what is
// queued but must not move the room from under that read.
TEST(ReceiveQueue, DroppingTheQueuedBytesLeavesTheRoomWhereAReadIsLanding) {
    ReceiveQueue queue(8);
    EXPECT_EQ(queue.Append(Bytes("abc")), 3u);
    std::span<BYTE> landing = queue.RoomAtTail();
    queue.Drop();
    EXPECT_EQ(queue.Count(), 0u);
    EXPECT_EQ(queue.RoomAtTail().data(), landing.data());
    landing[0] = 'd';
    queue.Commit(1);
    EXPECT_EQ(TakeAll(queue), "d");
}

TEST(CommErrorsBetween, EachGrownCounterOfTheLineIsItsClearCommErrorBit) {
    struct Case {
        const char* what;
        int serial_icounter_struct::*counter;
        DWORD error;
    };
    const Case cases[] = {
        {"the tty's buffer overflowed", &serial_icounter_struct::buf_overrun, CE_RXOVER},
        {"the UART's FIFO overran", &serial_icounter_struct::overrun, CE_OVERRUN},
        {"parity", &serial_icounter_struct::parity, CE_RXPARITY},
        {"framing", &serial_icounter_struct::frame, CE_FRAME},
        {"break", &serial_icounter_struct::brk, CE_BREAK},
    };
    serial_icounter_struct before{};
    before.rx = 100;
    for (const Case& test : cases) {
        serial_icounter_struct after = before;
        after.rx += 50;
        after.*test.counter += 1;
        EXPECT_EQ(CommErrorsBetween(before, after), test.error) << test.what;
    }
    serial_icounter_struct moreBytesOnly = before;
    moreBytesOnly.rx += 4096;
    EXPECT_EQ(CommErrorsBetween(before, moreBytesOnly), 0u);
}

} // namespace
