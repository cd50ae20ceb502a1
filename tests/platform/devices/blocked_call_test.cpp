// Closing a file or deactivating its device while another thread is blocked in a call on it.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recorder_port.h"
#include "support/eventually.h"

using testing::ElementsAre;
using testing_support::Eventually;

class BlockedCall : public RecorderPort {
protected:
    void SetUp() override {
        RecorderPort::SetUp();
        COMMTIMEOUTS blocking{0, 0, 0, 0, 0};
        ASSERT_TRUE(SetCommTimeouts(file_, &blocking));
        NewCalls();
    }

    // Starts a read of four bytes on another thread and returns once the driver has it.
    void StartBlockedRead() {
        reader_ = std::thread([this] {
            char buffer[4] = {};
            DWORD count = 0;
            SetLastError(Marker);
            readResult_ = ReadFile(file_, buffer, sizeof(buffer), &count, nullptr);
            readError_ = GetLastError();
            readDone_ = true;
        });
        ASSERT_TRUE(Eventually([this] { return CalledSinceSeen("COM_Read count=4"); }));
        NewCalls();
        EXPECT_FALSE(readDone_.load());
    }

    void TearDown() override {
        if (reader_.joinable()) {
            reader_.join();
        }
        RecorderPort::TearDown();
    }

    std::thread reader_;
    std::atomic<BOOL> readResult_{TRUE};
    std::atomic<DWORD> readError_{0};
    std::atomic<bool> readDone_{false};
};

TEST_F(BlockedCall, CloseWhileAReadIsBlockedWakesIt) {
    StartBlockedRead();
    EXPECT_TRUE(CloseHandle(file_));
    file_ = INVALID_HANDLE_VALUE;
    reader_.join();
    EXPECT_FALSE(readResult_.load());
    EXPECT_EQ(readError_.load(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_THAT(NewCalls(), ElementsAre("COM_Close"));
}

TEST_F(BlockedCall, DeactivateWhileAReadIsBlockedWakesItAndKeepsTheLibrary) {
    StartBlockedRead();
    ASSERT_TRUE(DeactivateDevice(device_));
    device_ = nullptr;
    reader_.join();
    EXPECT_FALSE(readResult_.load());
    EXPECT_EQ(readError_.load(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    // Deinit released the context: closing the handle no longer reaches the driver.
    EXPECT_TRUE(CloseHandle(file_));
    file_ = INVALID_HANDLE_VALUE;
    EXPECT_THAT(NewCalls(), ElementsAre("COM_Deinit"));
}

TEST_F(BlockedCall, CloseWhileAWaitForEventsIsBlockedWakesIt) {
    ASSERT_TRUE(SetCommMask(file_, EV_RXCHAR));
    NewCalls();
    std::atomic<bool> done{false};
    std::atomic<BOOL> result{TRUE};
    std::thread waiter([&] {
        DWORD events = 0;
        result = WaitCommEvent(file_, &events, nullptr);
        done = true;
    });
    ASSERT_TRUE(
        Eventually([this] { return CalledSinceSeen("COM_IOControl code=0x1B002C in=0 out=4"); }));
    EXPECT_TRUE(CloseHandle(file_));
    file_ = INVALID_HANDLE_VALUE;
    waiter.join();
    EXPECT_FALSE(result.load());
}

TEST_F(BlockedCall, DataEndsABlockedReadNormally) {
    StartBlockedRead();
    // What is written on the same handle loops back into the blocked read.
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file_, "ABCD", 4, &written, nullptr));
    reader_.join();
    EXPECT_TRUE(readResult_.load());
}
