// IOCTL_SERIAL_WAIT_ON_MASK: arriving bytes (EV_RXCHAR) and a drained transmit side
// (EV_TXEMPTY), and the ways a wait ends without an event.
#include "port_fixture.h"

namespace driver_test {
namespace {

using WaitOnMaskTest = PairedPortTest;

TEST_F(WaitOnMaskTest, RxCharWithBytesBufferedReturnsAtOnce) {
    // Both events are asked for, but only EV_RXCHAR may come back: this end has sent nothing, so
    // there is no drained transmit side to report.
    ASSERT_TRUE(SetWaitMask(a_, EV_RXCHAR | EV_TXEMPTY));
    ASSERT_EQ(WriteAll(b_, Pattern(1)), 1u);
    DWORD events = 0;
    DWORD count = 0;
    ASSERT_TRUE(
        Control(a_, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, &events, sizeof(events), &count));
    EXPECT_EQ(events, EV_RXCHAR);
    // The count is the size of the returned event word, one DWORD, not the number of buffered
    // bytes.
    EXPECT_EQ(count, 4u);
}

TEST_F(WaitOnMaskTest, RxCharOnAnEmptyBufferReturnsWhenThePeerWrites) {
    ASSERT_TRUE(SetWaitMask(a_, EV_RXCHAR));
    auto wait = StartMaskWait(a_);
    // Writing before the wait has blocked would only repeat the case of bytes already buffered.
    ASSERT_TRUE(Eventually([this] { return MaskWaitBlocked(a_); }));
    ASSERT_EQ(WriteAll(b_, Pattern(3)), 3u);
    EXPECT_EQ(Finish(wait).result, EV_RXCHAR);
}

// The peer's buffer holds more than its receive queue of 512. Whatever exceeds the queue counts as
// not yet sent, here 700 - 512 = 188 bytes, so EV_TXEMPTY comes when the excess is gone and not
// when the buffer is empty.
TEST_F(WaitOnMaskTest, TxEmptyWaitsWhileThePeerHoldsMoreThanItsReceiveQueue) {
    ASSERT_TRUE(SetWaitMask(a_, EV_TXEMPTY));
    ASSERT_EQ(WriteAll(a_, Pattern(700)), 700u); // b holds 700 > 512
    auto wait = StartMaskWait(a_);
    ASSERT_TRUE(Eventually([this] { return MaskWaitBlocked(a_); }));
    ASSERT_EQ(ReadSome(b_, 100).size(), 100u); // 600 left: still queued at a's side
    EXPECT_TRUE(MaskWaitBlocked(a_));
    ASSERT_EQ(ReadSome(b_, 100).size(), 100u); // 500 left: fits b's receive queue
    EXPECT_EQ(Finish(wait).result, EV_TXEMPTY);
}

// Nobody reads here, so the 188 bytes above the receive queue never drain. The close alone must
// end the wait, or a sender would hang on a peer that has gone.
TEST_F(WaitOnMaskTest, TxEmptyIsReportedWhenThePeerCloses) {
    ASSERT_TRUE(SetWaitMask(a_, EV_TXEMPTY));
    ASSERT_EQ(WriteAll(a_, Pattern(700)), 700u);
    auto wait = StartMaskWait(a_);
    ASSERT_TRUE(Eventually([this] { return MaskWaitBlocked(a_); }));
    ASSERT_TRUE(COM_Close(b_));
    EXPECT_EQ(Finish(wait).result, EV_TXEMPTY);
}

TEST_F(WaitOnMaskTest, WaitOnMaskGoingRoundAgainKeepsTxEmptyThatArrivedMeanwhile) {
    ASSERT_TRUE(SetWaitMask(a_, EV_TXEMPTY));
    ASSERT_EQ(WriteAll(a_, Pattern(700)), 700u);
    auto wait = StartMaskWait(a_);
    ASSERT_TRUE(Eventually([this] { return MaskWaitBlocked(a_); }));
    // Holding the driver's lock keeps the waiting thread from acting between the two steps, so it
    // finds both changes together. The calls below still work because a critical section can be
    // entered again by the thread that owns it.
    EnterCriticalSection(Lock());
    // Bytes for a, which its mask does not report, and then b drains below its receive
    // queue: the wait wakes for the first, goes round, and must still see the second.
    ASSERT_EQ(WriteAll(b_, Pattern(1)), 1u);
    // 700 - 300 = 400 bytes, which fits the receive queue of 512.
    ASSERT_EQ(ReadSome(b_, 300).size(), 300u);
    LeaveCriticalSection(Lock());
    EXPECT_EQ(Finish(wait).result, EV_TXEMPTY);
}

// A wait whose mask reports nothing ends only by an abort, with FALSE and error 0.
enum class Ender { SetWaitMask, ProcessEnded, Close, Deinit };

void PrintTo(Ender ender, std::ostream* out) {
    // Indexed by the enumerator's value, so the order must match Ender. The test names are made
    // from these strings.
    static const char* const names[] = {"SetWaitMask", "ProcessEnded", "Close", "Deinit"};
    *out << names[static_cast<int>(ender)];
}

class MaskWaitEndTest : public WaitOnMaskTest, public testing::WithParamInterface<Ender> {};

TEST_P(MaskWaitEndTest, EndsWithFailureAndLastErrorSuccess) {
    ASSERT_TRUE(SetWaitMask(a_, EV_BREAK | EV_RING));
    auto wait = StartMaskWait(a_);
    ASSERT_TRUE(Eventually([this] { return MaskWaitBlocked(a_); }));
    switch (GetParam()) {
    case Ender::SetWaitMask:
        // The new mask does ask for an event, but no byte is ever sent, so only the change of mask
        // can have ended the wait.
        ASSERT_TRUE(SetWaitMask(a_, EV_RXCHAR));
        break;
    case Ender::ProcessEnded:
        ASSERT_FALSE(Control(a_, IOCTL_PSL_NOTIFY, nullptr, 0));
        break;
    case Ender::Close:
        ASSERT_TRUE(COM_Close(a_));
        break;
    case Ender::Deinit:
        // Deinitialises the device directly and clears the handle with it, so that device_ does
        // not keep naming a device that is gone.
        COM_Deinit(device_);
        device_ = 0;
        break;
    }
    const CallResult result = Finish(wait);
    // No event was reported, so the marker is still there in place of an event mask.
    EXPECT_EQ(result.result, ErrorMarker);
    EXPECT_EQ(result.lastError, DWORD{ERROR_SUCCESS});
}

std::string EnderName(const testing::TestParamInfo<Ender>& info) {
    return testing::PrintToString(info.param);
}

INSTANTIATE_TEST_SUITE_P(MaskWaitEnders, MaskWaitEndTest,
                         testing::Values(Ender::SetWaitMask, Ender::ProcessEnded, Ender::Close,
                                         Ender::Deinit),
                         EnderName);

TEST_F(WaitOnMaskTest, LeftoverSignalsOfEarlierRequestsEndNoLaterWait) {
    ASSERT_TRUE(SetWaitMask(a_, EV_TXEMPTY)); // leaves the abort event set
    ASSERT_EQ(WriteAll(a_, Pattern(1)), 1u);
    ASSERT_EQ(ReadSome(b_, 1).size(), 1u); // leaves the tx event set, nothing queued
    // This sets the abort event once more and takes EV_TXEMPTY out of the mask, so neither
    // leftover signal is a valid reason for the next wait to return.
    ASSERT_TRUE(SetWaitMask(a_, EV_RXCHAR));
    auto wait = StartMaskWait(a_);
    // Reaching the blocked state shows that the stale signals were not taken for an abort or an
    // event. The byte that follows then ends the wait normally.
    ASSERT_TRUE(Eventually([this] { return MaskWaitBlocked(a_); }));
    ASSERT_EQ(WriteAll(b_, Pattern(1)), 1u);
    EXPECT_EQ(Finish(wait).result, EV_RXCHAR);
}

// Order matters: a wait cannot start while a read of its context is blocked. The refusal is
// ERROR_INVALID_PARAMETER, whereas a second read gets ERROR_INVALID_ACCESS.
TEST_F(WaitOnMaskTest, WaitWhileAReadOfTheContextIsBlockedIsRefused) {
    ASSERT_TRUE(SetTimeouts(a_, BlockingReads()));
    auto read = Start([this] {
        BYTE byte;
        return COM_Read(a_, &byte, 1);
    });
    ASSERT_TRUE(Eventually([this] { return ReadBlocked(a_); }));
    DWORD events = 0;
    DWORD count = 0;
    SetLastError(ErrorMarker);
    EXPECT_FALSE(
        Control(a_, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, &events, sizeof(events), &count));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
    // The blocked read still completes, so the refused wait has not aborted it.
    ASSERT_EQ(WriteAll(b_, Pattern(1)), 1u);
    EXPECT_EQ(Finish(read).result, 1u);
}

TEST_F(WaitOnMaskTest, WaitWhileAWriteOfTheContextIsBlockedIsRefused) {
    // Fills the peer's buffer so that the next single byte has to wait.
    ASSERT_EQ(WriteAll(a_, Pattern(1024)), 1024u);
    auto write = Start([this] { return WriteAll(a_, Pattern(1)); });
    ASSERT_TRUE(Eventually([this] { return WriteBlocked(a_); }));
    DWORD events = 0;
    DWORD count = 0;
    SetLastError(ErrorMarker);
    EXPECT_FALSE(
        Control(a_, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, &events, sizeof(events), &count));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
    // Makes room so that the blocked write can finish, which shows that the refusal left it alone.
    ASSERT_EQ(ReadSome(b_, 1024).size(), 1024u);
    EXPECT_EQ(Finish(write).result, 1u);
}

TEST_F(WaitOnMaskTest, SecondWaitOnTheSameContextIsRefusedWhileTheFirstWaits) {
    ASSERT_TRUE(SetWaitMask(a_, EV_RXCHAR));
    auto first = StartMaskWait(a_);
    ASSERT_TRUE(Eventually([this] { return MaskWaitBlocked(a_); }));
    DWORD events = 0;
    DWORD count = 0;
    SetLastError(ErrorMarker);
    EXPECT_FALSE(
        Control(a_, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, &events, sizeof(events), &count));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
    ASSERT_EQ(WriteAll(b_, Pattern(1)), 1u);
    // The wait reports the byte without consuming it. It stays buffered, so the next wait returns
    // at once with the same event.
    EXPECT_EQ(Finish(first).result, EV_RXCHAR);
    // Once it has returned, waits work again.
    ASSERT_TRUE(
        Control(a_, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, &events, sizeof(events), &count));
    EXPECT_EQ(events, EV_RXCHAR);
}

// A write wakes the wait at the opposite end only. The first write ends waitB while waitA stays
// pending until bytes come the other way.
TEST_F(WaitOnMaskTest, EachEndWaitsOnItsOwn) {
    ASSERT_TRUE(SetWaitMask(a_, EV_RXCHAR));
    ASSERT_TRUE(SetWaitMask(b_, EV_RXCHAR));
    auto waitA = StartMaskWait(a_);
    auto waitB = StartMaskWait(b_);
    ASSERT_TRUE(Eventually([this] { return MaskWaitBlocked(a_) && MaskWaitBlocked(b_); }));
    ASSERT_EQ(WriteAll(a_, Pattern(1)), 1u);
    EXPECT_EQ(Finish(waitB).result, EV_RXCHAR);
    ASSERT_EQ(WriteAll(b_, Pattern(1)), 1u);
    EXPECT_EQ(Finish(waitA).result, EV_RXCHAR);
}

} // namespace
} // namespace driver_test
