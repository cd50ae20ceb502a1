// The driver as programs meet it: activated from its registry key, opened as "COM3:" by
// two openers that talk through ReadFile, WriteFile and the serial functions.
#include <host/devices.h>

#include <future>

#include <gtest/gtest.h>

#include "support/drivers/test_drivers.h"

namespace {

// Exercises one virtual port through the system's device, file and serial functions instead of the
// driver's own entry points. Setup installs the driver, writes its key with index 3, activates the
// device and opens the port twice; the tests then pass bytes, settings and events between the two
// handles. The order matters: the opens need an active device, and teardown closes the handles
// before it deactivates. The marker is preset wherever a call that stores nothing must not look
// like a success.
constexpr DWORD Marker = 0xdeadbeef;

class VirtualPortTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(HostInstallDrivers(FORKCOM_FOLDER), 0);
        testing_support::WriteDriverKey(u"Drivers\\forkcom3", 3, {}, "forkcom");
        device_ = ActivateDeviceEx(u"Drivers\\forkcom3", nullptr, 0, nullptr);
        ASSERT_NE(device_, nullptr);
        first_ = OpenPort();
        second_ = OpenPort();
        ASSERT_NE(first_, INVALID_HANDLE_VALUE);
        ASSERT_NE(second_, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        // Teardown also runs after a failed assertion in SetUp, so either handle may still hold
        // its initial INVALID_HANDLE_VALUE and must then be left alone.
        for (HANDLE file : {first_, second_}) {
            if (file != INVALID_HANDLE_VALUE) {
                CloseHandle(file);
            }
        }
        if (device_ != nullptr) {
            EXPECT_TRUE(DeactivateDevice(device_));
        }
    }

    static HANDLE OpenPort() {
        return CreateFileW(u"COM3:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    }
    static DWORD Write(HANDLE file, const std::string& text) {
        // Starts at a value that no test expects, so a write that reports success without storing
        // its count still fails the comparison.
        DWORD written = Marker;
        EXPECT_TRUE(
            WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
        return written;
    }
    static std::string Read(HANDLE file, DWORD count) {
        std::string text(count, '\0');
        DWORD got = 0;
        EXPECT_TRUE(ReadFile(file, text.data(), count, &got, nullptr));
        // Cuts the buffer to what arrived: asking for 100 bytes when 13 are waiting gives a string
        // of 13, which can be compared directly.
        text.resize(got);
        return text;
    }

    HANDLE device_ = nullptr;
    HANDLE first_ = INVALID_HANDLE_VALUE;
    HANDLE second_ = INVALID_HANDLE_VALUE;
};

TEST_F(VirtualPortTest, WhatOneOpenerWritesTheOtherReads) {
    EXPECT_EQ(Write(first_, "$GPGGA,1*00\r\n"), 13u);
    EXPECT_EQ(Read(second_, 100), "$GPGGA,1*00\r\n");
    // The explicit length keeps the embedded zero byte; built from the literal alone, the string
    // would end after "a".
    EXPECT_EQ(Write(second_, std::string("a\0b", 3)), 3u);
    EXPECT_EQ(Read(first_, 100), std::string("a\0b", 3));
}

TEST_F(VirtualPortTest, ThirdOpenerIsRefusedWithNoSystemResources) {
    SetLastError(Marker);
    EXPECT_EQ(OpenPort(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_NO_SYSTEM_RESOURCES});
    CloseHandle(first_);
    // Overwriting the closed handle at once keeps teardown from closing it a second time, even if
    // this open fails.
    first_ = OpenPort(); // pairs with the survivor
    ASSERT_NE(first_, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Write(second_, "again"), 5u);
    EXPECT_EQ(Read(first_, 10), "again");
}

TEST_F(VirtualPortTest, SerialFunctionsReachTheDriver) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(first_, &dcb));
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    // Only this field differs from what the driver returned, so the call that follows changes the
    // speed and nothing else.
    dcb.BaudRate = 4800;
    ASSERT_TRUE(SetCommState(first_, &dcb));
    ASSERT_TRUE(GetCommState(first_, &dcb));
    EXPECT_EQ(dcb.BaudRate, 4800u);

    COMMPROP properties{};
    ASSERT_TRUE(GetCommProperties(first_, &properties));
    EXPECT_EQ(properties.dwMaxBaud, BAUD_USER);

    ASSERT_TRUE(SetupComm(first_, 100, 1024));
    EXPECT_TRUE(EscapeCommFunction(first_, SETDTR));
    EXPECT_TRUE(SetCommBreak(first_));
    EXPECT_TRUE(ClearCommBreak(first_));
    EXPECT_TRUE(TransmitCommChar(first_, 'x'));

    // These five bytes stay unread in the queue of first_, which is why cbInQue is 5 before the
    // purge and 0 after it.
    EXPECT_EQ(Write(second_, "12345"), 5u);
    DWORD errors = Marker;
    COMSTAT status{};
    ASSERT_TRUE(ClearCommError(first_, &errors, &status));
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(status.cbInQue, 5u);
    ASSERT_TRUE(PurgeComm(first_, PURGE_RXCLEAR));
    ASSERT_TRUE(ClearCommError(first_, &errors, &status));
    EXPECT_EQ(status.cbInQue, 0u);
}

TEST_F(VirtualPortTest, TimeoutsAndEventWaitsWorkAcrossThePort) {
    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(GetCommTimeouts(second_, &timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(Read(second_, 10), ""); // the default: returns at once

    ASSERT_TRUE(SetCommMask(second_, EV_RXCHAR));
    DWORD mask = 0;
    ASSERT_TRUE(GetCommMask(second_, &mask));
    EXPECT_EQ(mask, EV_RXCHAR);
    // Nothing forces the wait to begin before the write below. The test relies on a character that
    // arrives first still being reported to a wait that starts later.
    auto wait = std::async(std::launch::async, [this] {
        DWORD events = 0;
        return WaitCommEvent(second_, &events, nullptr) ? events : Marker;
    });
    EXPECT_EQ(Write(first_, "x"), 1u);
    ASSERT_EQ(wait.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(wait.get(), EV_RXCHAR);

    // Replaces the return-at-once default. Without this, a read that ran ahead of the write below
    // would come back empty instead of waiting for "reply".
    COMMTIMEOUTS blocking{0, 0, 0, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(first_, &blocking));
    auto read = std::async(std::launch::async, [this] { return Read(first_, 10); });
    EXPECT_EQ(Write(second_, "reply"), 5u);
    ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(read.get(), "reply");
}

TEST_F(VirtualPortTest, DeactivatingWithOpenersEndsThePort) {
    EXPECT_TRUE(DeactivateDevice(device_));
    // Cleared so that teardown does not deactivate again; it still closes both files, now after
    // their device has gone.
    device_ = nullptr;
    SetLastError(Marker);
    EXPECT_EQ(OpenPort(), INVALID_HANDLE_VALUE);
}

} // namespace
