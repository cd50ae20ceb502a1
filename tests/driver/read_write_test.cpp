// The data path: what one opener writes the other reads, under each opener's timeouts.
#include <host/kernel.h>

#include "port_fixture.h"

// Test names in the test list stay the same from build to build.
static void PrintTo(const COMMTIMEOUTS& t, std::ostream* out) {
    *out << t.ReadIntervalTimeout << "," << t.ReadTotalTimeoutMultiplier << ","
         << t.ReadTotalTimeoutConstant << "," << t.WriteTotalTimeoutMultiplier << ","
         << t.WriteTotalTimeoutConstant;
}

namespace driver_test {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds on steady_clock, not GetTickCount, because one test below shifts the tick
// counter and the measurement must not move with it.
DWORD ElapsedMs(Clock::time_point since) {
    return static_cast<DWORD>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Gathers what the timeout and abort tests need: a full peer buffer is what makes a write block,
// just as an empty one makes a read wait.
class ReadWriteTest : public PairedPortTest {
protected:
    // Fills b's receive buffer so that a's next write must wait for room.
    void FillPeerBuffer() { ASSERT_EQ(WriteAll(a_, Pattern(RxCapacity(b_))), RxCapacity(b_)); }
};

TEST_F(ReadWriteTest, BytesWrittenAtOneEndAreReadAtTheOtherInOrder) {
    const auto bytes = Pattern(300);
    EXPECT_EQ(WriteAll(a_, bytes), 300u);
    // A short read takes from the front and leaves the rest: 300 - 100 = 200 bytes stay counted.
    // The last read asks for 1000 and gets those 200, so a read never holds out for its full
    // count.
    EXPECT_EQ(ReadSome(b_, 100), std::vector<BYTE>(bytes.begin(), bytes.begin() + 100));
    EXPECT_EQ(RxCount(b_), 200u);
    EXPECT_EQ(ReadSome(b_, 1000), std::vector<BYTE>(bytes.begin() + 100, bytes.end()));
}

TEST_F(ReadWriteTest, NullBufferWithACountIsRefused) {
    // Preset before each call so that the error seen afterwards must have been set by that call
    // and cannot be left over from an earlier one.
    SetLastError(ErrorMarker);
    EXPECT_EQ(COM_Read(b_, nullptr, 10), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
    SetLastError(ErrorMarker);
    EXPECT_EQ(COM_Write(a_, nullptr, 10), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
}

// How long a read on an empty buffer waits, and what it returns, for each timeout rule.
struct EmptyReadCase {
    const char* name;
    COMMTIMEOUTS timeouts;
    // Enters the expected wait through the multiplier: 10 ms x 50 bytes + 100 ms = 600 ms.
    DWORD count;
    DWORD minimumWaitMs; // 0: returns at once
};

// Test names in the test list stay the same from build to build.
void PrintTo(const EmptyReadCase& value, std::ostream* out) {
    *out << value.name;
}

class EmptyReadTest : public ReadWriteTest, public testing::WithParamInterface<EmptyReadCase> {};

// A read that times out is not a failure: it returns 0 bytes and leaves the last error alone, so
// the marker must survive. An aborted read differs in both.
TEST_P(EmptyReadTest, WaitsItsTimeoutAndReturnsNothing) {
    const EmptyReadCase& c = GetParam();
    ASSERT_TRUE(SetTimeouts(b_, c.timeouts));
    std::vector<BYTE> bytes(c.count);
    SetLastError(ErrorMarker);
    const auto start = Clock::now();
    EXPECT_EQ(COM_Read(b_, bytes.data(), c.count), 0u);
    const DWORD waited = ElapsedMs(start);
    EXPECT_EQ(GetLastError(), ErrorMarker);
    if (c.minimumWaitMs == 0) {
        EXPECT_LT(waited, 1000u);
    } else {
        // The allowance is added to the measured time, so a 300 ms case passes from 280 ms on. The
        // upper bound is loose because a busy machine may resume the thread late.
        EXPECT_GE(waited + 20, c.minimumWaitMs); // tick granularity
        EXPECT_LT(waited, c.minimumWaitMs + 5000);
    }
}

// An interval of MAXDWORD with zero totals, or with a MAXDWORD multiplier and a zero constant,
// means no waiting. With both at MAXDWORD, a constant of 300 is the whole wait and is not
// multiplied by the count.
INSTANTIATE_TEST_SUITE_P(
    ReadTimeouts, EmptyReadTest,
    testing::Values(EmptyReadCase{"Defaults", {MAXDWORD, MAXDWORD, 0, 0, 0}, 10, 0},
                    EmptyReadCase{"IntervalMaxWithZeroTotals", {MAXDWORD, 0, 0, 0, 0}, 10, 0},
                    EmptyReadCase{"BothMaxWithConstant", {MAXDWORD, MAXDWORD, 300, 0, 0}, 10, 300},
                    EmptyReadCase{"MultiplierAndConstant", {0, 10, 100, 0, 0}, 50, 600},
                    EmptyReadCase{"ConstantOnly", {0, 0, 200, 0, 0}, 10, 200}),
    [](const testing::TestParamInfo<EmptyReadCase>& info) { return info.param.name; });

// Timeouts under which a read waits without limit: it returns once the peer writes.
class UnlimitedReadTest : public ReadWriteTest, public testing::WithParamInterface<COMMTIMEOUTS> {};

TEST_P(UnlimitedReadTest, WaitsForThePeerThenReturnsWhatIsThere) {
    ASSERT_TRUE(SetTimeouts(b_, GetParam()));
    // The buffer lives in the lambda, on the reading thread's own stack, so it stays valid for as
    // long as the call is blocked.
    auto read = Start([this] {
        BYTE bytes[100];
        return COM_Read(b_, bytes, 100);
    });
    // The write must come after the read has really blocked. Otherwise the read could find the 7
    // bytes already there and the test would pass without any waiting.
    ASSERT_TRUE(Eventually([this] { return ReadBlocked(b_); }));
    ASSERT_EQ(WriteAll(a_, Pattern(7)), 7u);
    const CallResult result = Finish(read);
    EXPECT_EQ(result.result, 7u); // a read waits once and returns what is there
    EXPECT_EQ(result.lastError, ErrorMarker);
    EXPECT_FALSE(ReadBlocked(b_));
}

std::string UnlimitedReadName(const testing::TestParamInfo<COMMTIMEOUTS>& info) {
    // Looked up by position, so the order must follow the values below. The third total is
    // 0x80000000 x 100 + 5, which is 5 in wrapping 32-bit arithmetic. The fourth is a finite 100
    // seconds, far longer than the peer takes to write.
    static const char* const names[] = {"ZeroTotals", "ConstantMaxDword", "TotalThatWouldWrapShort",
                                        "LongConstant"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(ReadTimeouts, UnlimitedReadTest,
                         testing::Values(COMMTIMEOUTS{0, 0, 0, 0, 0},
                                         COMMTIMEOUTS{MAXDWORD, MAXDWORD, MAXDWORD, 0, 0},
                                         COMMTIMEOUTS{0, 0x80000000u, 5, 0, 0},
                                         COMMTIMEOUTS{MAXDWORD, MAXDWORD, 100000, 0, 0}),
                         UnlimitedReadName);

// Only 3 of the 10 bytes asked for ever arrive. A read that waited for the full count would sit
// out its 100 seconds, so a prompt result of 3 shows that the first arrival ends the wait.
TEST_F(ReadWriteTest, TimedReadReturnsTheFirstBytesAsSoonAsTheyArrive) {
    ASSERT_TRUE(SetTimeouts(b_, COMMTIMEOUTS{MAXDWORD, MAXDWORD, 100000, 0, 0}));
    auto read = Start([this] {
        BYTE bytes[10];
        return COM_Read(b_, bytes, 10);
    });
    ASSERT_TRUE(Eventually([this] { return ReadBlocked(b_); }));
    ASSERT_EQ(WriteAll(a_, Pattern(3)), 3u);
    EXPECT_EQ(Finish(read).result, 3u);
}

TEST_F(ReadWriteTest, WriteThreeTimesThePeerBufferContinuesAsThePeerReads) {
    const auto bytes = Pattern(3 * 1024);
    auto write = Start([&] { return WriteAll(a_, bytes); });
    std::vector<BYTE> received;
    // The predicate does the reading itself: each poll takes up to 256 bytes and appends them, so
    // 3072 bytes need at least 12 polls. Every read makes room that lets the blocked write go on.
    ASSERT_TRUE(Eventually([&] {
        const auto got = ReadSome(b_, 256);
        received.insert(received.end(), got.begin(), got.end());
        return received.size() == bytes.size();
    }));
    const CallResult result = Finish(write);
    // One call reports the sum of all its partial deliveries, not just the last piece.
    EXPECT_EQ(result.result, 3u * 1024u);
    EXPECT_EQ(result.lastError, ErrorMarker);
    EXPECT_EQ(received, bytes);
}

TEST_F(ReadWriteTest, PeerClosingWhileAWriteWaitsCountsTheRestAsWritten) {
    FillPeerBuffer();
    auto write = Start([this] { return WriteAll(a_, Pattern(100)); });
    ASSERT_TRUE(Eventually([this] { return WriteBlocked(a_); }));
    ASSERT_TRUE(COM_Close(b_));
    // The buffer was full, so none of the 100 bytes had been delivered. The whole count comes from
    // the close, whereas an abort or a passed deadline reports only what was delivered.
    EXPECT_EQ(Finish(write).result, 100u);
}

TEST_F(ReadWriteTest, PeerClosingDoesNotWakeABlockedRead) {
    ASSERT_TRUE(SetTimeouts(b_, BlockingReads()));
    auto read = Start([this] {
        BYTE byte;
        return COM_Read(b_, &byte, 1);
    });
    ASSERT_TRUE(Eventually([this] { return ReadBlocked(b_); }));
    ASSERT_TRUE(COM_Close(a_));
    // The close of the peer has already returned, so a read that it woke would show here as no
    // longer blocked.
    EXPECT_TRUE(ReadBlocked(b_));
    // Ended by its own abort, not by the close: the abort result proves which.
    ASSERT_TRUE(SetTimeouts(b_, BlockingReads()));
    const CallResult result = Finish(read);
    EXPECT_EQ(result.result, 0xFFFFFFFFu);
    EXPECT_EQ(result.lastError, DWORD{ERROR_SUCCESS});
}

TEST_F(ReadWriteTest, WriteWhoseDeadlinePassesReturnsTheBytesItDelivered) {
    ASSERT_EQ(WriteAll(a_, Pattern(1000)), 1000u); // 24 bytes of room left
    // The multiplier is 0, so the total is 200 ms whatever the count.
    ASSERT_TRUE(SetTimeouts(a_, COMMTIMEOUTS{0, 0, 0, 0, 200}));
    const auto bytes = Pattern(100, 9);
    SetLastError(ErrorMarker);
    const auto start = Clock::now();
    // 1000 + 24 = 1024 fills the buffer. The remaining 76 bytes wait until the deadline, and the
    // call then returns the short count with the last error untouched.
    EXPECT_EQ(WriteAll(a_, bytes), 24u);
    EXPECT_GE(ElapsedMs(start) + 20, 200u);
    EXPECT_EQ(GetLastError(), ErrorMarker);
    // What was delivered stays readable by the peer.
    const auto received = ReadSome(b_, 2000);
    ASSERT_EQ(received.size(), 1024u);
    // The second write starts at offset 1000 of what the peer reads, so its first 24 bytes must be
    // the last 24 received.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 24, received.begin() + 1000));
}

TEST_F(ReadWriteTest, WriteIntoAFullBufferWhoseDeadlinePassesReturnsZeroWithoutError) {
    FillPeerBuffer();
    // The total is 1 ms x 50 bytes + 50 ms = 100 ms.
    ASSERT_TRUE(SetTimeouts(a_, COMMTIMEOUTS{0, 0, 0, 1, 50}));
    SetLastError(ErrorMarker);
    // Zero means that the time ran out before any byte fitted. It must stay distinct from
    // 0xFFFFFFFF, which a refused write returns.
    EXPECT_EQ(WriteAll(a_, Pattern(50)), 0u);
    EXPECT_EQ(GetLastError(), ErrorMarker);
}

TEST_F(ReadWriteTest, WriteStartedJustBeforeTheTickCounterWrapsKeepsItsFullTime) {
    FillPeerBuffer();
    ASSERT_TRUE(SetTimeouts(a_, COMMTIMEOUTS{0, 0, 0, 0, 300}));
    // Cleared first so that the GetTickCount in the next statement gives the unshifted count. With
    // an old offset still in it, the new one would miss the intended point.
    HostSetTickCountOffset(0);
    HostSetTickCountOffset(0xFFFFFFF6u - GetTickCount()); // 10 ms before the wrap
    // The wait starts near 0xFFFFFFF6 and should end 300 ms later, which wraps to 290. A plain
    // comparison with that end value would see it as long past and give up at once.
    const auto start = Clock::now();
    EXPECT_EQ(WriteAll(a_, Pattern(10)), 0u);
    EXPECT_GE(ElapsedMs(start) + 20, 300u);
    // The offset is set on the host rather than on this test's ports, so it is put back for
    // whatever runs next.
    HostSetTickCountOffset(0);
}

TEST_F(ReadWriteTest, HugeWriteTimeoutDoesNotWrapToAShortOne) {
    FillPeerBuffer();
    // 0x80000000 x 2 + 1 is 1 ms in wrapping 32-bit arithmetic.
    ASSERT_TRUE(SetTimeouts(a_, COMMTIMEOUTS{0, 0, 0, 0x80000000u, 1}));
    // The count of 2 matters, since it is the factor that makes the product wrap.
    auto write = Start([this] { return WriteAll(a_, Pattern(2)); });
    ASSERT_TRUE(Eventually([this] { return WriteBlocked(a_); }));
    ASSERT_EQ(ReadSome(b_, 1).size(), 1u); // room for one byte; the write goes on waiting
    // Both conditions together show that the first byte went in, filling the buffer to 1024 again,
    // and that the write then blocked anew instead of running out of time.
    ASSERT_TRUE(Eventually([this] { return RxCount(b_) == 1024u && WriteBlocked(a_); }));
    ASSERT_EQ(ReadSome(b_, 1).size(), 1u);
    EXPECT_EQ(Finish(write).result, 2u);
}

// Every way to end a blocked read or write, and what each call then returns.
enum class Abort { SetTimeouts, ProcessEnded, Close, Deinit };

// The array is indexed by the enumerator's value, so a new Abort needs its name at the same
// position. AbortName builds the test names from this output.
void PrintTo(Abort abort, std::ostream* out) {
    static const char* const names[] = {"SetTimeouts", "ProcessEnded", "Close", "Deinit"};
    *out << names[static_cast<int>(abort)];
}

class AbortTest : public ReadWriteTest, public testing::WithParamInterface<Abort> {
protected:
    // Ends the blocked calls of one context in the way the test parameter selects. Deinit ignores
    // the context and takes the whole device down.
    void AbortCallsOf(DWORD_PTR context) {
        switch (GetParam()) {
        case Abort::SetTimeouts:
            // The read test has already set these same timeouts, so it is the request itself that
            // ends the calls, not a change of values.
            ASSERT_TRUE(SetTimeouts(context, BlockingReads()));
            break;
        case Abort::ProcessEnded: {
            SetLastError(ErrorMarker);
            // FALSE is the normal answer to this request. The untouched marker shows that no error
            // is reported with it.
            EXPECT_FALSE(Control(context, IOCTL_PSL_NOTIFY, nullptr, 0));
            EXPECT_EQ(GetLastError(), ErrorMarker);
            break;
        }
        case Abort::Close:
            ASSERT_TRUE(COM_Close(context));
            break;
        case Abort::Deinit:
            Deinit();
            break;
        }
    }
};

// The abort sets the last error to ERROR_SUCCESS explicitly. Together with 0xFFFFFFFF, that lets a
// caller tell an abort from a refusal, which carries a real error code.
TEST_P(AbortTest, BlockedReadReturnsFailureWithLastErrorSuccess) {
    ASSERT_TRUE(SetTimeouts(b_, BlockingReads()));
    auto read = Start([this] {
        BYTE byte;
        return COM_Read(b_, &byte, 1);
    });
    ASSERT_TRUE(Eventually([this] { return ReadBlocked(b_); }));
    AbortCallsOf(b_);
    const CallResult result = Finish(read);
    EXPECT_EQ(result.result, 0xFFFFFFFFu);
    EXPECT_EQ(result.lastError, DWORD{ERROR_SUCCESS});
}

TEST_P(AbortTest, BlockedWriteReturnsTheBytesDeliveredSoFar) {
    ASSERT_EQ(WriteAll(a_, Pattern(1000)), 1000u);
    auto write = Start([this] { return WriteAll(a_, Pattern(100)); });
    ASSERT_TRUE(Eventually([this] { return WriteBlocked(a_); }));
    AbortCallsOf(a_);
    const CallResult result = Finish(write);
    // 1024 - 1000 = 24 bytes fitted before the write blocked. Unlike a read, an aborted write is
    // not a failure: it returns its partial count and keeps the last error as it was.
    EXPECT_EQ(result.result, 24u);
    EXPECT_EQ(result.lastError, ErrorMarker);
}

std::string AbortName(const testing::TestParamInfo<Abort>& info) {
    return testing::PrintToString(info.param);
}

INSTANTIATE_TEST_SUITE_P(ReadWriteAborts, AbortTest,
                         testing::Values(Abort::SetTimeouts, Abort::ProcessEnded, Abort::Close,
                                         Abort::Deinit),
                         AbortName);

TEST_F(ReadWriteTest, DeinitWakesEveryBlockedCallOnBothEnds) {
    ASSERT_TRUE(SetTimeouts(a_, BlockingReads()));
    // With an empty mask, the bytes written next cannot end the wait as an event, so only the
    // deinitialisation can.
    ASSERT_TRUE(SetWaitMask(b_, 0));
    ASSERT_EQ(WriteAll(a_, Pattern(1024)), 1024u);
    auto readA = Start([this] {
        BYTE byte;
        return COM_Read(a_, &byte, 1);
    });
    auto writeA = Start([this] { return WriteAll(a_, Pattern(10)); });
    auto waitB = StartMaskWait(b_);
    ASSERT_TRUE(
        Eventually([this] { return ReadBlocked(a_) && WriteBlocked(a_) && MaskWaitBlocked(b_); }));
    Deinit();
    EXPECT_EQ(Finish(readA).result, 0xFFFFFFFFu);
    // The buffer was already full when this write began, so nothing was delivered.
    EXPECT_EQ(Finish(writeA).result, 0u);
    const CallResult wait = Finish(waitB);
    // A wait that succeeds gives its events here. An aborted one has none to give and still shows
    // the marker.
    EXPECT_EQ(wait.result, ErrorMarker);
    EXPECT_EQ(wait.lastError, DWORD{ERROR_SUCCESS});
}

TEST_F(ReadWriteTest, SecondReadWhileOneIsBlockedIsRefusedUntilTheFirstReturns) {
    ASSERT_TRUE(SetTimeouts(b_, BlockingReads()));
    auto read = Start([this] {
        BYTE byte;
        return COM_Read(b_, &byte, 1);
    });
    ASSERT_TRUE(Eventually([this] { return ReadBlocked(b_); }));
    BYTE byte;
    SetLastError(ErrorMarker);
    // The second read fails at once instead of queueing behind the first, and must not disturb it.
    EXPECT_EQ(COM_Read(b_, &byte, 1), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_ACCESS});
    // Two bytes: one ends the blocked read, the other stays for the last read, which shows that
    // the context accepts reads again.
    ASSERT_EQ(WriteAll(a_, Pattern(2)), 2u);
    EXPECT_EQ(Finish(read).result, 1u);
    EXPECT_EQ(COM_Read(b_, &byte, 1), 1u);
}

TEST_F(ReadWriteTest, SecondWriteWhileOneIsBlockedIsRefusedUntilTheFirstReturns) {
    FillPeerBuffer();
    auto write = Start([this] { return WriteAll(a_, Pattern(1)); });
    ASSERT_TRUE(Eventually([this] { return WriteBlocked(a_); }));
    SetLastError(ErrorMarker);
    EXPECT_EQ(WriteAll(a_, Pattern(1)), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_ACCESS});
    // Emptying the buffer lets the first write finish and leaves room for the last one, so that
    // one can fail only if the context is still held.
    ASSERT_EQ(ReadSome(b_, 1024).size(), 1024u);
    EXPECT_EQ(Finish(write).result, 1u);
    EXPECT_EQ(WriteAll(a_, Pattern(1)), 1u);
}

TEST_F(ReadWriteTest, ReadAndWriteOfOneContextMayBlockAtTheSameTime) {
    ASSERT_TRUE(SetTimeouts(a_, BlockingReads()));
    FillPeerBuffer();
    auto read = Start([this] {
        BYTE byte;
        return COM_Read(a_, &byte, 1);
    });
    auto write = Start([this] { return WriteAll(a_, Pattern(1)); });
    // A read excludes only another read, and a write only another write, so both can be pending on
    // one context.
    ASSERT_TRUE(Eventually([this] { return ReadBlocked(a_) && WriteBlocked(a_); }));
    // Each call is released by its own cause: a byte from the peer ends the read, and a byte taken
    // by the peer makes room for the write.
    ASSERT_EQ(WriteAll(b_, Pattern(1)), 1u);
    ASSERT_EQ(ReadSome(b_, 1).size(), 1u);
    EXPECT_EQ(Finish(read).result, 1u);
    EXPECT_EQ(Finish(write).result, 1u);
}

} // namespace
} // namespace driver_test
