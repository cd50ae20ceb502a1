/*
 * Checks the millisecond counter across its 32-bit wrap, its direction, and Sleep measured against
 * it.
 */
#include <windows.h>

#include <host/kernel.h>

#include <gtest/gtest.h>

#include "wait_helpers.h"

namespace {

TEST(GetTickCount, ElapsedTimeStaysRightAcrossTheWrap) {
    HostSetTickCountOffset(0);
    DWORD raw = GetTickCount();
    // With raw = 1000 the counter now reads 0xFFFFFFEC, 20 below the wrap.
    HostSetTickCountOffset(0u - raw - 20); // 20 ms before the wrap
    DWORD start = GetTickCount();
    EXPECT_GT(start, 0xFFFFFF00u);
    ASSERT_TRUE(kernel_test::Eventually([] { return GetTickCount() < 0x1000u; }));
    DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 20u);
    EXPECT_LT(elapsed, 10000u);
}

TEST(GetTickCount, NeverRunsBackwards) {
    DWORD previous = GetTickCount();
    for (int i = 0; i < 1000; ++i) {
        DWORD now = GetTickCount();
        // The signed difference survives a wrap: previous 0xFFFFFFFF and now 1 give -2.
        ASSERT_LE(static_cast<int32_t>(previous - now), 0);
        previous = now;
    }
}

TEST(Sleep, SleepsAtLeastTheAskedTime) {
    DWORD start = GetTickCount();
    Sleep(30);
    EXPECT_GE(GetTickCount() - start, 29u); // the counter truncates to whole milliseconds
    Sleep(0);
}

} // namespace
