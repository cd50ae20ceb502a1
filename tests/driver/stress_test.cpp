// Both ends of a port busy at once: a checked stream each way, control requests and
// aborts from other threads, ends closed and reopened, and the device deinitialised at
// the end while calls are blocked. Every byte a writer was told it delivered must be read
// exactly once, in order, by the other end.
#include <atomic>
#include <random>

#include "port_fixture.h"

namespace driver_test {
namespace {

constexpr auto SessionLength = std::chrono::milliseconds(150);
constexpr int Sessions = 8;

BYTE StreamByte(uint64_t offset) {
    return static_cast<BYTE>((offset * 2654435761u) >> 13 ^ offset);
}

// One direction of a pair: the writer's delivered count and the reader's checked count.
struct Stream {
    std::atomic<uint64_t> delivered{0};
    std::atomic<uint64_t> received{0};
    std::atomic<bool> corrupted{false};
};

void WriteStream(DWORD_PTR context, Stream& stream, const std::atomic<bool>& stop, unsigned seed) {
    std::minstd_rand random(seed);
    std::vector<BYTE> chunk(1500);
    while (!stop) {
        const DWORD size = 1 + random() % chunk.size();
        const uint64_t start = stream.delivered;
        for (DWORD i = 0; i < size; ++i) {
            chunk[i] = StreamByte(start + i);
        }
        const DWORD result = COM_Write(context, chunk.data(), size);
        if (result != 0xFFFFFFFFu) {
            stream.delivered += result; // a short count after an abort or deadline
        }
    }
}

void ReadStream(DWORD_PTR context, Stream& stream, const std::atomic<bool>& stop, unsigned seed) {
    std::minstd_rand random(seed);
    std::vector<BYTE> chunk(1500);
    while (!(stop && stream.received == stream.delivered)) {
        const DWORD size = 1 + random() % chunk.size();
        const DWORD result = COM_Read(context, chunk.data(), size);
        if (result == 0xFFFFFFFFu) {
            continue; // aborted
        }
        const uint64_t start = stream.received;
        for (DWORD i = 0; i < result; ++i) {
            if (chunk[i] != StreamByte(start + i)) {
                stream.corrupted = true;
            }
        }
        stream.received += result;
    }
}

// Control requests that keep the stream whole: no purge of received bytes and no queue
// shrinking, which drop bytes by design. Only one noise thread per end grows the queues,
// so that each size only ever grows.
void MakeNoise(DWORD_PTR context, const std::atomic<bool>& stop, unsigned seed, bool growsQueues) {
    std::minstd_rand random(seed);
    DWORD queueSize = 512;
    const COMMTIMEOUTS timeoutChoices[] = {
        {0, 0, 0, 0, 0}, {MAXDWORD, MAXDWORD, 0, 0, 0}, {0, 0, 5, 0, 5}, {MAXDWORD, 0, 0, 1, 1}};
    while (!stop) {
        BYTE record[64] = {};
        DWORD count = 0;
        switch (random() % 10) {
        case 0:
            SetTimeouts(context, timeoutChoices[random() % 4]);
            break;
        case 1:
            SetWaitMask(context, random() % 2 ? EV_RXCHAR | EV_TXEMPTY : EV_TXEMPTY);
            break;
        case 2:
            Control(context, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, record, 4, &count);
            break;
        case 3:
            Control(context, IOCTL_PSL_NOTIFY, nullptr, 0);
            break;
        case 4:
            if (!growsQueues) {
                break;
            }
            if (queueSize < 2048) {
                queueSize += 16;
            }
            SetQueueSize(context, queueSize, queueSize);
            break;
        case 5:
            Purge(context, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR);
            break;
        case 6:
            Control(context, IOCTL_SERIAL_GET_COMMSTATUS, nullptr, 0, record, 16, &count);
            break;
        case 7:
            Control(context, IOCTL_SERIAL_GET_DCB, nullptr, 0, record, 28, &count);
            Control(context, IOCTL_SERIAL_SET_DCB, record, 28);
            break;
        case 8:
            Control(context, IOCTL_SERIAL_GET_PROPERTIES, nullptr, 0, record, 64, &count);
            break;
        default:
            Control(context, IOCTL_SERIAL_GET_TIMEOUTS, nullptr, 0, record, 20, &count);
            break;
        }
    }
}

// Ends whatever calls the threads still have blocked, until they have all returned.
void AbortUntilJoined(std::vector<std::thread>& threads, const std::vector<DWORD_PTR>& ends,
                      const COMMTIMEOUTS& settled) {
    std::atomic<bool> joined{false};
    std::thread aborter([&] {
        while (!joined) {
            for (DWORD_PTR end : ends) {
                SetTimeouts(end, settled);
                SetWaitMask(end, 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (std::thread& thread : threads) {
        thread.join();
    }
    threads.clear();
    joined = true;
    aborter.join();
}

class StressTest : public PortTest {
protected:
    // Both streams and the noise for one session, then a check that nothing was lost.
    void RunSession(DWORD_PTR a, DWORD_PTR b, unsigned seed) {
        Stream ab;
        Stream ba;
        std::atomic<bool> stopWriters{false};
        std::atomic<bool> stopNoise{false};
        std::atomic<bool> stopReaders{false};
        std::vector<std::thread> writers;
        std::vector<std::thread> noise;
        std::vector<std::thread> readers;
        writers.emplace_back(WriteStream, a, std::ref(ab), std::cref(stopWriters), seed + 1);
        writers.emplace_back(WriteStream, b, std::ref(ba), std::cref(stopWriters), seed + 2);
        readers.emplace_back(ReadStream, b, std::ref(ab), std::cref(stopReaders), seed + 3);
        readers.emplace_back(ReadStream, a, std::ref(ba), std::cref(stopReaders), seed + 4);
        for (unsigned i = 0; i < 2; ++i) {
            noise.emplace_back(MakeNoise, a, std::cref(stopNoise), seed + 10 + i, i == 0);
            noise.emplace_back(MakeNoise, b, std::cref(stopNoise), seed + 20 + i, i == 0);
        }
        std::this_thread::sleep_for(SessionLength);

        stopWriters = true;
        AbortUntilJoined(writers, {a, b}, COMMTIMEOUTS{MAXDWORD, MAXDWORD, 0, 0, 0});
        stopNoise = true;
        AbortUntilJoined(noise, {a, b}, COMMTIMEOUTS{MAXDWORD, MAXDWORD, 0, 0, 0});
        stopReaders = true;
        AbortUntilJoined(readers, {a, b}, COMMTIMEOUTS{MAXDWORD, MAXDWORD, 0, 0, 0});

        for (const Stream* stream : {&ab, &ba}) {
            EXPECT_FALSE(stream->corrupted);
            EXPECT_EQ(stream->received.load(), stream->delivered.load());
            EXPECT_GT(stream->delivered.load(), 0u);
        }
    }

    // Blocks a write, a read and an EV_TXEMPTY wait on the survivor, then closes the other
    // end under them: the write counts its rest as written, the wait reports EV_TXEMPTY,
    // the read goes on waiting until the survivor closes too.
    void CloseUnderBlockedCalls(DWORD_PTR survivor, DWORD_PTR leaver) {
        ASSERT_TRUE(SetTimeouts(survivor, BlockingReads()));
        ASSERT_TRUE(SetWaitMask(survivor, EV_TXEMPTY));
        Purge(survivor, PURGE_RXCLEAR);
        Purge(leaver, PURGE_RXCLEAR);
        ASSERT_EQ(WriteAll(survivor, Pattern(RxCapacity(leaver))), RxCapacity(leaver));
        // The wait first: it is refused while a read or write of its context is blocked.
        auto wait = StartMaskWait(survivor);
        ASSERT_TRUE(Eventually([survivor] { return MaskWaitBlocked(survivor); }));
        auto write = Start([survivor] { return WriteAll(survivor, Pattern(10)); });
        auto read = Start([survivor] {
            BYTE byte;
            return COM_Read(survivor, &byte, 1);
        });
        ASSERT_TRUE(Eventually([survivor] {
            return WriteBlocked(survivor) && MaskWaitBlocked(survivor) && ReadBlocked(survivor);
        }));
        ASSERT_TRUE(COM_Close(leaver));
        EXPECT_EQ(Finish(write).result, 10u);
        EXPECT_EQ(Finish(wait).result, EV_TXEMPTY);
        ASSERT_TRUE(COM_Close(survivor));
        EXPECT_EQ(Finish(read).result, 0xFFFFFFFFu);
    }

    // The last pair: calls blocked on both ends when the device goes.
    void DeinitUnderBlockedCalls(DWORD_PTR a, DWORD_PTR b) {
        ASSERT_TRUE(SetTimeouts(a, BlockingReads()));
        ASSERT_TRUE(SetWaitMask(b, 0));
        Purge(a, PURGE_RXCLEAR);
        Purge(b, PURGE_RXCLEAR);
        ASSERT_EQ(WriteAll(a, Pattern(RxCapacity(b))), RxCapacity(b));
        auto readA = Start([a] {
            BYTE byte;
            return COM_Read(a, &byte, 1);
        });
        auto writeA = Start([a] { return WriteAll(a, Pattern(10)); });
        auto waitB = StartMaskWait(b);
        ASSERT_TRUE(
            Eventually([a, b] { return ReadBlocked(a) && WriteBlocked(a) && MaskWaitBlocked(b); }));
        Deinit();
        EXPECT_EQ(Finish(readA).result, 0xFFFFFFFFu);
        EXPECT_EQ(Finish(writeA).result, 0u);
        EXPECT_EQ(Finish(waitB).lastError, DWORD{ERROR_SUCCESS});
    }
};

TEST_F(StressTest, BothEndsBusyWithClosesReopensAndDeinitLoseNothing) {
    for (int session = 0; session < Sessions; ++session) {
        const DWORD_PTR a = Open();
        const DWORD_PTR b = Open();
        ASSERT_NE(a, 0u);
        ASSERT_NE(b, 0u);
        RunSession(a, b, 100u * session);
        if (session == Sessions - 1) {
            DeinitUnderBlockedCalls(a, b);
        } else if (session % 2 == 0) {
            CloseUnderBlockedCalls(a, b);
        } else {
            CloseUnderBlockedCalls(b, a);
        }
    }
}

} // namespace
} // namespace driver_test
