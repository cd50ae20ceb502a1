// Calls that wake after their context was closed or their device deinitialised, and aborts
// that race with new calls. The test thread holds the device's lock to fix the order in
// which a woken call and a close meet; the lock is recursive, so entry points called from
// the test thread meanwhile run at once.
#include "port_fixture.h"

namespace driver_test {
namespace {

class LifetimeTest : public PairedPortTest {
protected:
    void HoldLock() { EnterCriticalSection(Lock()); }
    void DropLock() { LeaveCriticalSection(Lock()); }
};

TEST_F(LifetimeTest, CloseWhileReadBlockedReturnsAbortWithoutTouchingFreedContext) {
    ASSERT_TRUE(SetTimeouts(a_, BlockingReads()));
    auto read = Start([this] {
        BYTE byte;
        return COM_Read(a_, &byte, 1);
    });
    ASSERT_TRUE(Eventually([this] { return ReadBlocked(a_); }));
    ASSERT_TRUE(COM_Close(a_));
    const CallResult result = Finish(read);
    EXPECT_EQ(result.result, 0xFFFFFFFFu);
    EXPECT_EQ(result.lastError, DWORD{ERROR_SUCCESS});
}

TEST_F(LifetimeTest, ReadWokenByDataAfterCloseReportsInvalidHandleWithoutTouchingFreedContext) {
    ASSERT_TRUE(SetTimeouts(a_, BlockingReads()));
    auto read = Start([this] {
        BYTE byte;
        return COM_Read(a_, &byte, 1);
    });
    ASSERT_TRUE(Eventually([this] { return ReadBlocked(a_); }));
    HoldLock();
    // Data first, then the close's abort: the wait reports the lower handle, the data.
    ASSERT_EQ(WriteAll(b_, Pattern(1)), 1u);
    ASSERT_TRUE(COM_Close(a_));
    DropLock();
    const CallResult result = Finish(read);
    EXPECT_EQ(result.result, 0xFFFFFFFFu);
    EXPECT_EQ(result.lastError, DWORD{ERROR_INVALID_HANDLE});
}

TEST_F(LifetimeTest, ReadWokenAfterCloseIsNotFooledByANewOpenerAtTheSameAddress) {
    ASSERT_TRUE(SetTimeouts(a_, BlockingReads()));
    std::vector<BYTE> received(1, 0);
    auto read = Start([&] { return COM_Read(a_, received.data(), 1); });
    ASSERT_TRUE(Eventually([this] { return ReadBlocked(a_); }));
    HoldLock();
    ASSERT_EQ(WriteAll(b_, Pattern(1)), 1u);
    ASSERT_TRUE(COM_Close(a_));
    // The newcomer pairs with b and gets bytes to read: a woken read that took it for its
    // own context would read them.
    const DWORD_PTR c = Open();
    EXPECT_NE(c, a_);
    ASSERT_EQ(WriteAll(b_, Pattern(1, 0x55)), 1u);
    DropLock();
    const CallResult result = Finish(read);
    EXPECT_EQ(result.result, 0xFFFFFFFFu);
    EXPECT_EQ(result.lastError, DWORD{ERROR_INVALID_HANDLE});
    EXPECT_EQ(RxCount(c), 1u);
}

TEST_F(LifetimeTest, WriteWokenByRoomAfterDeinitReportsInvalidHandleWithoutTouchingFreedDevice) {
    ASSERT_EQ(WriteAll(a_, Pattern(1024)), 1024u);
    auto write = Start([this] { return WriteAll(a_, Pattern(10)); });
    ASSERT_TRUE(Eventually([this] { return WriteBlocked(a_); }));
    HoldLock();
    ASSERT_EQ(ReadSome(b_, 1).size(), 1u); // room: the lower handle of the write's wait
    const DWORD_PTR device = device_;
    device_ = 0;
    // Deinit frees what no call holds and leaves the rest, the lock included, to the
    // woken write, which frees it on its way out.
    ASSERT_TRUE(COM_Deinit(device));
    DropLock();
    const CallResult result = Finish(write);
    EXPECT_EQ(result.result, 0xFFFFFFFFu);
    EXPECT_EQ(result.lastError, DWORD{ERROR_INVALID_HANDLE});
}

TEST_F(LifetimeTest, MaskWaitWokenAfterCloseReportsInvalidHandle) {
    ASSERT_TRUE(SetWaitMask(a_, EV_RXCHAR));
    auto wait = StartMaskWait(a_);
    ASSERT_TRUE(Eventually([this] { return MaskWaitBlocked(a_); }));
    HoldLock();
    ASSERT_EQ(WriteAll(b_, Pattern(1)), 1u);
    ASSERT_TRUE(COM_Close(a_));
    DropLock();
    const CallResult result = Finish(wait);
    EXPECT_EQ(result.result, ErrorMarker);
    EXPECT_EQ(result.lastError, DWORD{ERROR_INVALID_HANDLE});
}

TEST_F(LifetimeTest, AbortedReadReturnsEvenWhenAnotherReadStartsBeforeItWakes) {
    ASSERT_TRUE(SetTimeouts(a_, BlockingReads()));
    auto first = Start([this] {
        BYTE byte;
        return COM_Read(a_, &byte, 1);
    });
    ASSERT_TRUE(Eventually([this] { return ReadBlocked(a_); }));
    HoldLock(); // the aborted read cannot get back in before the next read starts
    ASSERT_TRUE(SetTimeouts(a_, COMMTIMEOUTS{0, 0, 50, 0, 0}));
    BYTE byte;
    SetLastError(ErrorMarker);
    // Had it started, its reset of the abort event would have swallowed the first's abort.
    EXPECT_EQ(COM_Read(a_, &byte, 1), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_ACCESS});
    DropLock();
    const CallResult result = Finish(first);
    EXPECT_EQ(result.result, 0xFFFFFFFFu);
    EXPECT_EQ(result.lastError, DWORD{ERROR_SUCCESS});
    EXPECT_EQ(COM_Read(a_, &byte, 1), 0u); // the new timeouts are in force
}

TEST_F(LifetimeTest, AbortedWriteReturnsEvenWhenAnotherWriteStartsBeforeItWakes) {
    ASSERT_EQ(WriteAll(a_, Pattern(1024)), 1024u);
    auto first = Start([this] { return WriteAll(a_, Pattern(5)); });
    ASSERT_TRUE(Eventually([this] { return WriteBlocked(a_); }));
    HoldLock();
    ASSERT_TRUE(Control(a_, IOCTL_PSL_NOTIFY, nullptr, 0) == FALSE);
    ASSERT_TRUE(SetTimeouts(a_, COMMTIMEOUTS{0, 0, 0, 0, 50}));
    SetLastError(ErrorMarker);
    EXPECT_EQ(WriteAll(a_, Pattern(5)), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_ACCESS});
    DropLock();
    EXPECT_EQ(Finish(first).result, 0u);
}

TEST_F(LifetimeTest, AbortedMaskWaitReturnsEvenWhenAnotherStartsBeforeItWakes) {
    ASSERT_TRUE(SetWaitMask(a_, 0));
    auto first = StartMaskWait(a_);
    ASSERT_TRUE(Eventually([this] { return MaskWaitBlocked(a_); }));
    HoldLock();
    ASSERT_TRUE(SetWaitMask(a_, EV_RXCHAR));
    DWORD events = 0;
    DWORD count = 0;
    SetLastError(ErrorMarker);
    EXPECT_FALSE(
        Control(a_, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, &events, sizeof(events), &count));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
    DropLock();
    const CallResult result = Finish(first);
    EXPECT_EQ(result.result, ErrorMarker);
    EXPECT_EQ(result.lastError, DWORD{ERROR_SUCCESS});
}

} // namespace
} // namespace driver_test
