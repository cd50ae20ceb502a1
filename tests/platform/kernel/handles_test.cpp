/*
 * Checks that CloseHandle returns FALSE with ERROR_INVALID_HANDLE for null, INVALID_HANDLE_VALUE
 * and two made-up values.
 */
#include <windows.h>

#include <gtest/gtest.h>

TEST(CloseHandle, RefusesHandlesThatNameNothing) {
    const HANDLE bogus[] = {nullptr, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x12345678),
                            reinterpret_cast<HANDLE>(3)};
    for (HANDLE handle : bogus) {
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(CloseHandle(handle));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}
