// Devices and openers: two openers per port, paired, with receive buffers sized from both.
#include "port_fixture.h"

// Checks the driver's entry points directly, reading the context records to confirm what each open
// and close did. A first opener stands alone, a second is paired with it, and a third is refused
// until one of the pair closes. While paired, each side's receive capacity is its own receive
// queue size plus the other side's transmit queue size, 512 each by default. Tests on the fixture
// get a fresh device that teardown deinitialises; the others need none. The last-error code is set
// to a marker before a checked call, so an untouched code can be told from a stale one.
extern "C" BOOL WINAPI DllMain(HANDLE module, DWORD reason, LPVOID reserved);

namespace driver_test {
namespace {

using LifecycleTest = PortTest;

// Failure looks different per entry point: read and write return 0xFFFFFFFF, because 0 is a valid
// byte count, while open, close and control return 0. COM_Deinit is the exception, accepting a
// null device as success and leaving the last error alone.
TEST(DriverEntryTest, NullHandlesAreRefusedWithoutTouchingAnything) {
    SetLastError(ErrorMarker);
    EXPECT_EQ(COM_Open(0, 0, 0), 0u);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});

    SetLastError(ErrorMarker);
    EXPECT_FALSE(COM_Close(0));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});

    SetLastError(ErrorMarker);
    EXPECT_TRUE(COM_Deinit(0));
    EXPECT_EQ(GetLastError(), ErrorMarker);

    BYTE byte = 0;
    SetLastError(ErrorMarker);
    EXPECT_EQ(COM_Read(0, &byte, 1), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
    SetLastError(ErrorMarker);
    EXPECT_EQ(COM_Write(0, &byte, 1), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
    SetLastError(ErrorMarker);
    EXPECT_FALSE(COM_IOControl(0, IOCTL_SERIAL_SET_DTR, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
}

// The count is tested before the handle: the same null handle that fails with a count of 1 gives 0
// here, with no error set.
TEST(DriverEntryTest, ZeroCountLooksAtNothingNotEvenTheHandle) {
    SetLastError(ErrorMarker);
    EXPECT_EQ(COM_Read(0, nullptr, 0), 0u);
    EXPECT_EQ(COM_Write(0, nullptr, 0), 0u);
    EXPECT_EQ(GetLastError(), ErrorMarker);
}

TEST_F(LifecycleTest, FirstOpenerIsAloneWithTheDefaultBuffer) {
    const DWORD_PTR a = Open();
    EXPECT_FALSE(HasPeer(a));
    EXPECT_EQ(RxCapacity(a), 512u);
    // The fixture's helpers find the lock through this link, so it must be set from the moment the
    // open returns.
    EXPECT_EQ(Context(a)->device, AsDeviceContext(device_));
}

// The links must point both ways, and each capacity becomes 512 + 512 = 1024.
TEST_F(LifecycleTest, SecondOpenerPairsAndBothBuffersGrow) {
    const DWORD_PTR a = Open();
    const DWORD_PTR b = Open();
    EXPECT_EQ(Context(a)->peer, Context(b));
    EXPECT_EQ(Context(b)->peer, Context(a));
    EXPECT_EQ(RxCapacity(a), 1024u);
    EXPECT_EQ(RxCapacity(b), 1024u);
}

// One opener asks for read access alone and the other for write access alone, with a share mode of
// 0 on the first. For an ordinary file that would be exclusive; here the two still pair.
TEST_F(LifecycleTest, AccessCodeAndShareModeAreNotLookedAt) {
    const DWORD_PTR reader = COM_Open(device_, 0x80000000u, 0);
    const DWORD_PTR writer = COM_Open(device_, 0x40000000u, 0xFFFFFFFFu);
    ASSERT_NE(reader, 0u);
    ASSERT_NE(writer, 0u);
    EXPECT_TRUE(HasPeer(reader));
}

// The refusal must leave the existing pair as it was, so bytes are sent in both directions
// afterwards.
TEST_F(LifecycleTest, ThirdOpenerIsRefusedAndThePairKeepsWorking) {
    const DWORD_PTR a = Open();
    const DWORD_PTR b = Open();
    SetLastError(ErrorMarker);
    EXPECT_EQ(COM_Open(device_, 0, 0), 0u);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_NO_SYSTEM_RESOURCES});

    const auto bytes = Pattern(10);
    EXPECT_EQ(WriteAll(a, bytes), 10u);
    EXPECT_EQ(ReadSome(b, 10), bytes);
    EXPECT_EQ(WriteAll(b, bytes), 10u);
    EXPECT_EQ(ReadSome(a, 10), bytes);
}

TEST_F(LifecycleTest, ThirdOpenerPairsWithTheSurvivor) {
    const DWORD_PTR a = Open();
    const DWORD_PTR b = Open();
    ASSERT_TRUE(COM_Close(a));
    EXPECT_FALSE(HasPeer(b));
    EXPECT_EQ(RxCapacity(b), 512u);
    // The survivor opened second, yet it now sits in the first slot, leaving the second one for
    // the next opener.
    EXPECT_EQ(AsDeviceContext(device_)->openContexts[0], Context(b));

    const DWORD_PTR c = Open();
    EXPECT_EQ(Context(c)->peer, Context(b));
    EXPECT_EQ(Context(b)->peer, Context(c));
    EXPECT_EQ(RxCapacity(b), 1024u);

    const auto bytes = Pattern(5);
    EXPECT_EQ(WriteAll(c, bytes), 5u);
    EXPECT_EQ(ReadSome(b, 5), bytes);
}

// Sizes set while alone are kept for pairing. The first opener's 1024 transmit bytes give the
// newcomer 512 + 1024 = 1536, and its own 256 receive bytes become 256 + 512 = 768.
TEST_F(LifecycleTest, PairingUsesTheQueueSizesTheFirstOpenerSet) {
    const DWORD_PTR a = Open();
    ASSERT_TRUE(SetQueueSize(a, 256, 1024));
    const DWORD_PTR b = Open();
    EXPECT_EQ(RxCapacity(b), 512u + 1024u);
    EXPECT_EQ(RxCapacity(a), 256u + 512u);
}

TEST_F(LifecycleTest, ClosingDropsTheBytesTheSurvivorHadNotRead) {
    const DWORD_PTR a = Open();
    const DWORD_PTR b = Open();
    EXPECT_EQ(WriteAll(a, Pattern(100)), 100u);
    ASSERT_TRUE(COM_Close(a));
    // Checked apart from the read below, because ReadSome also returns an empty vector when the
    // read fails.
    EXPECT_EQ(RxCount(b), 0u);
    EXPECT_TRUE(ReadSome(b, 100).empty());
}

TEST_F(LifecycleTest, WritesOfALoneOpenerCountAsWrittenAndReachNobodyLater) {
    const DWORD_PTR a = Open();
    SetLastError(ErrorMarker);
    // 2000 bytes are more than any default buffer holds, so this also shows that a write without a
    // peer neither waits for room nor stops short.
    EXPECT_EQ(WriteAll(a, Pattern(2000)), 2000u);
    EXPECT_EQ(GetLastError(), ErrorMarker);
    const DWORD_PTR b = Open();
    EXPECT_EQ(RxCount(b), 0u);
}

TEST_F(LifecycleTest, SettingsStartAtTheDefaultsWithEveryOpen) {
    const DWORD_PTR a = Open();
    // Each value differs from the default, so a setting carried over into the next open would
    // show.
    const COMMTIMEOUTS changed{1, 2, 3, 4, 5};
    ASSERT_TRUE(SetTimeouts(a, changed));
    ASSERT_TRUE(SetWaitMask(a, EV_RXCHAR));
    ASSERT_TRUE(COM_Close(a));

    const DWORD_PTR again = Open();
    COMMTIMEOUTS timeouts{};
    DWORD count = 0;
    ASSERT_TRUE(
        Control(again, IOCTL_SERIAL_GET_TIMEOUTS, nullptr, 0, &timeouts, sizeof(timeouts), &count));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
    // The expected answer is 0, so the variable starts at the marker to prove that the driver
    // stored it.
    DWORD mask = ErrorMarker;
    ASSERT_TRUE(
        Control(again, IOCTL_SERIAL_GET_WAIT_MASK, nullptr, 0, &mask, sizeof(mask), &count));
    EXPECT_EQ(mask, 0u);
}

// Neither opener is closed first, so the deinit alone has to release both.
TEST_F(LifecycleTest, DeinitReleasesEveryOpener) {
    Open();
    Open();
    Deinit(); // the leak checker of the sanitizer build sees anything left behind
}

TEST(DriverEntryTest, LibraryEntryPointAcceptsEveryReason) {
    for (DWORD reason :
         {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH}) {
        // Streams the reason so that a failure tells which pass of the loop it came from.
        EXPECT_TRUE(DllMain(nullptr, reason, nullptr)) << reason;
    }
}

} // namespace
} // namespace driver_test
