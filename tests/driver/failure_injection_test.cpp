// Every allocation and event creation of the driver failed in turn: the documented result
// and error, the other opener unchanged, and no heap block left behind.
#include <host/kernel.h>

#include "port_fixture.h"

namespace driver_test {
namespace {

// Makes sure an armed failure that did not fire cannot hit a later call.
class FailureInjectionTest : public PortTest {
protected:
    // Both failures are disarmed before the base teardown, so its COM_Deinit runs without an
    // injected failure.
    void TearDown() override {
        HostFailLocalAllocation(0);
        HostFailEventCreation(0);
        PortTest::TearDown();
    }
};

// A plain test without the fixture, because the fixture's setup would already have made a device.
// The block count is taken before the call and compared afterwards, which shows that the failed
// init kept nothing.
TEST(DeviceCreationFailureTest, InitWithoutMemoryFailsWithNotEnoughMemory) {
    const DWORD blocks = HostLocalBlockCount();
    HostFailLocalAllocation(1);
    SetLastError(ErrorMarker);
    EXPECT_EQ(COM_Init(nullptr, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
    EXPECT_EQ(HostLocalBlockCount(), blocks);
}

struct OpenFailure {
    const char* name;
    bool event; // an event creation rather than an allocation
    // Counted from 1 starting when the failure is armed, with allocations and event creations
    // counted apart.
    DWORD nth;
    DWORD error;
};

// Test names in the test list stay the same from build to build.
void PrintTo(const OpenFailure& value, std::ostream* out) {
    *out << value.name;
}

class OpenFailureTest : public FailureInjectionTest,
                        public testing::WithParamInterface<OpenFailure> {
protected:
    // Call this directly before the open under test: an allocation or event creation in between
    // would use up the count and shift the failure to another step.
    void Arm(const OpenFailure& f) {
        if (f.event) {
            HostFailEventCreation(f.nth);
        } else {
            HostFailLocalAllocation(f.nth);
        }
    }
};

// With no other opener, a failure at any listed step must return the block count and openCount to
// their earlier values. The two opens that follow then show that the failed one took up no slot,
// since a port accepts only two.
TEST_P(OpenFailureTest, FirstOpenerFailsAndLeavesNothing) {
    const OpenFailure& f = GetParam();
    const DWORD blocks = HostLocalBlockCount();
    Arm(f);
    SetLastError(ErrorMarker);
    EXPECT_EQ(COM_Open(device_, 0, 0), 0u);
    EXPECT_EQ(GetLastError(), f.error);
    EXPECT_EQ(HostLocalBlockCount(), blocks);
    EXPECT_EQ(AsDeviceContext(device_)->openCount, 0);
    // The device is still usable.
    const DWORD_PTR a = Open();
    const DWORD_PTR b = Open();
    EXPECT_EQ(WriteAll(a, Pattern(10)), 10u);
    EXPECT_EQ(ReadSome(b, 10), Pattern(10));
}

// The first opener exists before the block count is taken, so the comparison covers only what the
// failed newcomer allocated. The first must stay alone at 512 bytes. A later open still grows it
// to 512 + 512 = 1024, and the 700-byte write proves the growth, as it would not fit in 512.
TEST_P(OpenFailureTest, SecondOpenerFailsAndTheFirstIsUnchanged) {
    const OpenFailure& f = GetParam();
    const DWORD_PTR a = Open();
    const DWORD blocks = HostLocalBlockCount();
    Arm(f);
    SetLastError(ErrorMarker);
    EXPECT_EQ(COM_Open(device_, 0, 0), 0u);
    if (f.error != ErrorMarker) {
        EXPECT_EQ(GetLastError(), f.error);
    }
    EXPECT_EQ(HostLocalBlockCount(), blocks);
    EXPECT_FALSE(HasPeer(a));
    EXPECT_EQ(RxCapacity(a), 512u);
    EXPECT_EQ(AsDeviceContext(device_)->openCount, 1);
    const DWORD_PTR b = Open();
    EXPECT_EQ(RxCapacity(a), 1024u);
    EXPECT_EQ(WriteAll(b, Pattern(700)), 700u);
    EXPECT_EQ(ReadSome(a, 700), Pattern(700));
}

// The rows follow the order in which an open acquires things: the context, its receive buffer,
// then seven events. Only a failed context allocation reports ERROR_NOT_ENOUGH_MEMORY. If the
// driver's order changes, the names and numbers here must change with it; rows that share an error
// could go on passing under the wrong name.
constexpr OpenFailure OpenFailures[] = {
    {"Context", false, 1, ERROR_NOT_ENOUGH_MEMORY},
    {"ReceiveBuffer", false, 2, ERROR_NO_SYSTEM_RESOURCES},
    {"MaskRxEvent", true, 1, ERROR_NO_SYSTEM_RESOURCES},
    {"MaskTxEvent", true, 2, ERROR_NO_SYSTEM_RESOURCES},
    {"MaskAbortEvent", true, 3, ERROR_NO_SYSTEM_RESOURCES},
    {"ReadDataEvent", true, 4, ERROR_NO_SYSTEM_RESOURCES},
    {"ReadAbortEvent", true, 5, ERROR_NO_SYSTEM_RESOURCES},
    {"WriteRoomEvent", true, 6, ERROR_NO_SYSTEM_RESOURCES},
    {"WriteAbortEvent", true, 7, ERROR_NO_SYSTEM_RESOURCES},
};

INSTANTIATE_TEST_SUITE_P(OpenSteps, OpenFailureTest, testing::ValuesIn(OpenFailures),
                         [](const testing::TestParamInfo<OpenFailure>& info) {
                             // The name becomes part of the test's name, so each must be unique
                             // and use only characters that googletest accepts there.
                             return info.param.name;
                         });

// The two reallocations of pairing: the newcomer's buffer, then the older opener's. The
// driver sets no error of its own; the allocator's stands.
class PairingFailureTest : public FailureInjectionTest,
                           public testing::WithParamInterface<DWORD> {};

// Allocations 1 and 2 of an open are the context and its receive buffer, so 3 and 4 are the two
// that pairing makes. With 4, the newcomer's buffer has already grown when the older opener's
// fails, and the newcomer must still be released completely. The ten bytes written while alone
// must not turn up at the opener that succeeds later.
TEST_P(PairingFailureTest, NewcomerIsReleasedAndTheOlderOpenerKeepsItsBuffer) {
    const DWORD_PTR a = Open();
    ASSERT_EQ(COM_Open(0, 0, 0), 0u);
    const DWORD blocks = HostLocalBlockCount();
    HostFailLocalAllocation(GetParam());
    SetLastError(ErrorMarker);
    EXPECT_EQ(COM_Open(device_, 0, 0), 0u);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
    EXPECT_EQ(HostLocalBlockCount(), blocks);
    EXPECT_FALSE(HasPeer(a));
    EXPECT_EQ(RxCapacity(a), 512u);
    EXPECT_EQ(WriteAll(a, Pattern(10)), 10u); // alone: counted as written, dropped
    const DWORD_PTR b = Open();
    EXPECT_EQ(RxCount(b), 0u);
    EXPECT_EQ(RxCapacity(a), 1024u);
}

INSTANTIATE_TEST_SUITE_P(PairingReallocations, PairingFailureTest, testing::Values(3u, 4u),
                         [](const testing::TestParamInfo<DWORD>& info) {
                             return info.param == 3 ? "Newcomer" : "OlderOpener";
                         });

// Closing one side normally takes the other back to 512 bytes, which needs an allocation. When
// that fails, the close still succeeds and the survivor keeps 1024 bytes, but its 800 unread bytes
// are dropped all the same. The next opener pairs as usual, and 1000 bytes fit in the 1024.
TEST_F(FailureInjectionTest, CloseThatCannotShrinkThePeerStillSucceeds) {
    const DWORD_PTR a = Open();
    const DWORD_PTR b = Open();
    ASSERT_EQ(WriteAll(a, Pattern(800)), 800u);
    HostFailLocalAllocation(1);
    EXPECT_TRUE(COM_Close(a));
    EXPECT_FALSE(HasPeer(b));
    EXPECT_EQ(RxCapacity(b), 1024u); // kept its larger buffer
    EXPECT_EQ(RxCount(b), 0u);
    const DWORD_PTR c = Open();
    EXPECT_EQ(WriteAll(c, Pattern(1000)), 1000u);
    EXPECT_EQ(ReadSome(b, 1000), Pattern(1000));
}

// One failing allocation of a queue-size request, with the receive capacities that the requester
// and its peer must have afterwards.
struct QueueFailure {
    const char* name;
    DWORD nth;
    DWORD ownCapacity;
    DWORD peerCapacity;
};

// Test names in the test list stay the same from build to build.
void PrintTo(const QueueFailure& value, std::ostream* out) {
    *out << value.name;
}

class QueueSizeFailureTest : public FailureInjectionTest,
                             public testing::WithParamInterface<QueueFailure> {};

// A request for 1000 in and 2000 out resizes both ends: a to 1000 + 512 = 1512 and b to 512 + 2000
// = 2512. The two are independent. If the first allocation fails, a stays at 1024 and b still
// reaches 2512; if the second fails, a reaches 1512 and b stays at 1024. The request returns FALSE
// either way.
TEST_P(QueueSizeFailureTest, FailedSideIsUnchangedAndTheRequestFails) {
    const QueueFailure& f = GetParam();
    const DWORD_PTR a = Open();
    const DWORD_PTR b = Open();
    ASSERT_EQ(WriteAll(b, Pattern(300)), 300u);
    HostFailLocalAllocation(f.nth);
    SetLastError(ErrorMarker);
    EXPECT_FALSE(SetQueueSize(a, 1000, 2000));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY}); // the allocator's, not ours
    EXPECT_EQ(RxCapacity(a), f.ownCapacity);
    EXPECT_EQ(RxCapacity(b), f.peerCapacity);
    // The 300 bytes queued before the request survive whether the buffer of a was replaced or
    // kept.
    EXPECT_EQ(ReadSome(a, 1000), Pattern(300));
    // Asking again with nothing failing completes it.
    EXPECT_TRUE(SetQueueSize(a, 1000, 2000));
    EXPECT_EQ(RxCapacity(a), 1000u + 512u);
    EXPECT_EQ(RxCapacity(b), 512u + 2000u);
}

INSTANTIATE_TEST_SUITE_P(QueueSides, QueueSizeFailureTest,
                         testing::Values(QueueFailure{"ReceiveSide", 1, 1024, 512 + 2000},
                                         QueueFailure{"TransmitSide", 2, 1000 + 512, 1024}),
                         [](const testing::TestParamInfo<QueueFailure>& info) {
                             return info.param.name;
                         });

// Counts blocks from before init until after deinit, across a resize, a transfer, a close and a
// new pairing. Two openers are deliberately left open, so COM_Deinit has to free their contexts
// and buffers as well as the device.
TEST(DriverLeakTest, EveryBlockIsFreedAfterUseAndDeinit) {
    const DWORD blocks = HostLocalBlockCount();
    const DWORD_PTR device = COM_Init(nullptr, nullptr);
    const DWORD_PTR a = COM_Open(device, 0, 0);
    const DWORD_PTR b = COM_Open(device, 0, 0);
    // Gives b a capacity of 512 + 2000, so the later close of a also has a resized buffer to deal
    // with.
    ASSERT_TRUE(SetQueueSize(a, 100, 2000));
    EXPECT_EQ(WriteAll(a, Pattern(50)), 50u);
    ASSERT_TRUE(COM_Close(a));
    const DWORD_PTR c = COM_Open(device, 0, 0);
    ASSERT_NE(c, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_TRUE(COM_Deinit(device));
    EXPECT_EQ(HostLocalBlockCount(), blocks);
}

} // namespace
} // namespace driver_test
