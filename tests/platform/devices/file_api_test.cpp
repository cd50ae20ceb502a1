// CreateFileW, ReadFile, WriteFile, DeviceIoControl and CloseHandle on a device file.
#include <windows.h>

#include <cstring>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recorder_port.h"

using testing::ElementsAre;
using testing::IsEmpty;

// Overrides the base set-up to activate the device without opening a file, so a test can open it
// with its own access flags or first replace the device by one scripted to fail. The base TearDown
// still closes whatever file_ and device_ hold at the end.
class DeviceFileTest : public RecorderPort {
protected:
    void SetUp() override { Activate(); }
};

TEST_F(DeviceFileTest, OpenPassesAccessAndShareThrough) {
    // Drops the lines logged during activation, so the next call returns only what the open
    // causes.
    NewCalls();
    HANDLE file = CreateFileW(u"COM3:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_THAT(NewCalls(), ElementsAre("COM_Open access=0x80000000 share=0x3"));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_THAT(NewCalls(), ElementsAre("COM_Close"));
}

TEST_F(DeviceFileTest, AFailedOpenKeepsTheDriversError) {
    // The scripted device takes the same index 3, so the one from SetUp has to go before its name
    // can be used again.
    ASSERT_TRUE(DeactivateDevice(device_));
    Activate({{u"FailOpen", 1}, {u"FailError", ERROR_NO_SYSTEM_RESOURCES}});
    // A value no call here is expected to set: if the open left the last error alone, the check
    // below would see the marker.
    SetLastError(Marker);
    EXPECT_EQ(CreateFileW(u"COM3:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES));
}

// The driver refuses the open but gives ERROR_SUCCESS as its reason. The caller must then find
// ERROR_GEN_FAILURE, because a failed call with a last error of 0 would look like a success.
TEST_F(DeviceFileTest, AFailedOpenWithoutAReasonStillReportsOne) {
    ASSERT_TRUE(DeactivateDevice(device_));
    Activate({{u"FailOpen", 1}, {u"FailError", ERROR_SUCCESS}});
    // Starts from 0, so the error found afterwards cannot be left over from an earlier call.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateFileW(u"COM3:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
}

TEST_F(DeviceFileTest, ReadAndWriteReachTheDriver) {
    Open();
    NewCalls();
    const char sent[] = "$GPGGA";
    DWORD written = Marker;
    // Sends 6 of the array's 7 bytes, leaving out the terminating null.
    ASSERT_TRUE(WriteFile(file_, sent, 6, &written, nullptr));
    EXPECT_EQ(written, 6u);
    char received[16] = {};
    DWORD read = Marker;
    // The recorder hands back what was written to it. The buffer has room for 16 bytes but only 6
    // are waiting, so the read succeeds with a count of 6, while the log shows the driver was
    // asked for 16.
    ASSERT_TRUE(ReadFile(file_, received, sizeof(received), &read, nullptr));
    EXPECT_EQ(read, 6u);
    EXPECT_EQ(std::memcmp(received, sent, 6), 0);
    // Counts of 0 are passed on too, and the count pointer may be null.
    EXPECT_TRUE(WriteFile(file_, nullptr, 0, nullptr, nullptr));
    EXPECT_TRUE(ReadFile(file_, nullptr, 0, nullptr, nullptr));
    EXPECT_THAT(NewCalls(), ElementsAre("COM_Write count=6", "COM_Read count=16",
                                        "COM_Write count=0", "COM_Read count=0"));
}

TEST_F(DeviceFileTest, DeviceIoControlPassesBuffersThrough) {
    Open();
    NewCalls();
    DCB dcb{};
    DWORD produced = 0;
    ASSERT_TRUE(DeviceIoControl(file_, IOCTL_SERIAL_GET_DCB, nullptr, 0, &dcb, sizeof(dcb),
                                &produced, nullptr));
    EXPECT_EQ(produced, sizeof(DCB));
    EXPECT_EQ(dcb.BaudRate, 115200u);
    SetLastError(Marker);
    // The driver itself turns this code down: the call shows up in the log below, and
    // ERROR_INVALID_FUNCTION comes back to the caller in place of the marker.
    EXPECT_FALSE(DeviceIoControl(file_, 0x1B0060, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    EXPECT_THAT(NewCalls(), ElementsAre("COM_IOControl code=0x1B0050 in=0 out=28",
                                        "COM_IOControl code=0x1B0060 in=0 out=0"));
}

TEST_F(DeviceFileTest, FailedTransfersKeepTheDriversError) {
    ASSERT_TRUE(DeactivateDevice(device_));
    // One FailError serves both directions, so the write is expected to report ERROR_READ_FAULT
    // too: the driver's code is passed on as it is, not chosen to suit the operation.
    Activate({{u"FailRead", 1}, {u"FailWrite", 1}, {u"FailError", ERROR_READ_FAULT}});
    Open();
    char buffer[4] = {};
    // Starts non-zero, so the check for 0 shows that a failed read resets the count.
    DWORD count = Marker;
    SetLastError(Marker);
    EXPECT_FALSE(ReadFile(file_, buffer, sizeof(buffer), &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_READ_FAULT));
    EXPECT_EQ(count, 0u);
    SetLastError(Marker);
    EXPECT_FALSE(WriteFile(file_, buffer, sizeof(buffer), &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_READ_FAULT));
    EXPECT_EQ(count, 0u);
}

// Requests with an OVERLAPPED, or with a null buffer and a non-zero length, are refused with
// ERROR_INVALID_PARAMETER before the driver is called. A null buffer with length 0 is a different
// case and is accepted.
TEST_F(DeviceFileTest, RefusesOverlappedRequestsAndMissingBuffers) {
    Open();
    NewCalls();
    OVERLAPPED overlapped{};
    char buffer[4] = {};
    DWORD count = 0;
    struct Case {
        const char* what;
        std::function<BOOL()> call;
    };
    const Case cases[] = {
        {"overlapped read", [&] { return ReadFile(file_, buffer, 4, &count, &overlapped); }},
        {"overlapped write", [&] { return WriteFile(file_, buffer, 4, &count, &overlapped); }},
        {"overlapped control",
         [&] {
             // This request needs no buffers, which leaves the OVERLAPPED as the only ground for
             // refusing it.
             return DeviceIoControl(file_, IOCTL_SERIAL_SET_DTR, nullptr, 0, nullptr, 0, &count,
                                    &overlapped);
         }},
        {"read into null", [&] { return ReadFile(file_, nullptr, 4, &count, nullptr); }},
        {"write from null", [&] { return WriteFile(file_, nullptr, 4, &count, nullptr); }},
        {"control from null",
         [&] {
             return DeviceIoControl(file_, IOCTL_SERIAL_SET_DCB, nullptr, 28, nullptr, 0, &count,
                                    nullptr);
         }},
        {"control into null",
         [&] {
             return DeviceIoControl(file_, IOCTL_SERIAL_GET_DCB, nullptr, 0, nullptr, 28, &count,
                                    nullptr);
         }},
    };
    for (const Case& refused : cases) {
        // Set again for each case, since the error of the case before is the very value expected
        // here.
        SetLastError(Marker);
        EXPECT_FALSE(refused.call()) << refused.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << refused.what;
    }
    // The log stays empty over all the cases, so each refusal came before the driver was reached.
    EXPECT_THAT(NewCalls(), IsEmpty());
}

TEST_F(DeviceFileTest, CloseHandleClosesOnceAndTheHandleIsGone) {
    Open();
    NewCalls();
    EXPECT_TRUE(CloseHandle(file_));
    SetLastError(Marker);
    // The second close must fail with ERROR_INVALID_HANDLE, and the log below must still hold a
    // single COM_Close.
    EXPECT_FALSE(CloseHandle(file_));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    char buffer[4] = {};
    DWORD count = 0;
    SetLastError(Marker);
    EXPECT_FALSE(ReadFile(file_, buffer, 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_THAT(NewCalls(), ElementsAre("COM_Close"));
    // Keeps TearDown from closing the handle a second time.
    file_ = INVALID_HANDLE_VALUE;
}

TEST_F(DeviceFileTest, CallsOnAFileOfADeactivatedDeviceNeverReachTheDriver) {
    Open();
    ASSERT_TRUE(DeactivateDevice(device_));
    // The device is already gone, so TearDown must not deactivate it again.
    device_ = nullptr;
    // Drops the lines written by the open and the deactivation; what the log gains from here on
    // comes from calls on the orphaned file.
    NewCalls();
    char buffer[4] = {};
    DWORD count = 0;
    DCB dcb{};
    SetLastError(Marker);
    EXPECT_FALSE(ReadFile(file_, buffer, 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(Marker);
    EXPECT_FALSE(WriteFile(file_, buffer, 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(Marker);
    EXPECT_FALSE(GetCommState(file_, &dcb));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The handle itself is still the program's to close; Deinit released the context.
    EXPECT_TRUE(CloseHandle(file_));
    file_ = INVALID_HANDLE_VALUE;
    // Covers the CloseHandle above as well: it succeeds without a COM_Close, as the driver no
    // longer takes calls for this file.
    EXPECT_THAT(NewCalls(), IsEmpty());
}

// Runs without the fixture, as no device is needed: every call has to fail on the handle alone,
// with ERROR_INVALID_HANDLE.
TEST(DeviceFile, EveryFunctionRefusesHandlesThatAreNoDeviceFile) {
    const DWORD Marker = 0xdeadbeef;
    char buffer[4] = {};
    DWORD value = 0;
    DCB dcb{};
    COMMTIMEOUTS timeouts{};
    COMMPROP properties{};
    COMSTAT status{};
    // Each entry wraps one function so that the handle is the only thing that varies. The entry
    // with code 99 has a bad argument too and still expects ERROR_INVALID_HANDLE, so the handle
    // must be checked before the function code.
    const std::pair<const char*, std::function<BOOL(HANDLE)>> functions[] = {
        {"ReadFile", [&](HANDLE h) { return ReadFile(h, buffer, 4, &value, nullptr); }},
        {"WriteFile", [&](HANDLE h) { return WriteFile(h, buffer, 4, &value, nullptr); }},
        {"DeviceIoControl",
         [&](HANDLE h) {
             return DeviceIoControl(h, IOCTL_SERIAL_SET_DTR, nullptr, 0, nullptr, 0, &value,
                                    nullptr);
         }},
        {"SetupComm", [&](HANDLE h) { return SetupComm(h, 512, 512); }},
        {"GetCommState", [&](HANDLE h) { return GetCommState(h, &dcb); }},
        {"SetCommState", [&](HANDLE h) { return SetCommState(h, &dcb); }},
        {"GetCommTimeouts", [&](HANDLE h) { return GetCommTimeouts(h, &timeouts); }},
        {"SetCommTimeouts", [&](HANDLE h) { return SetCommTimeouts(h, &timeouts); }},
        {"SetCommMask", [&](HANDLE h) { return SetCommMask(h, EV_RXCHAR); }},
        {"GetCommMask", [&](HANDLE h) { return GetCommMask(h, &value); }},
        {"WaitCommEvent", [&](HANDLE h) { return WaitCommEvent(h, &value, nullptr); }},
        {"PurgeComm", [&](HANDLE h) { return PurgeComm(h, PURGE_RXCLEAR); }},
        {"ClearCommError", [&](HANDLE h) { return ClearCommError(h, &value, &status); }},
        {"GetCommModemStatus", [&](HANDLE h) { return GetCommModemStatus(h, &value); }},
        {"GetCommProperties", [&](HANDLE h) { return GetCommProperties(h, &properties); }},
        {"EscapeCommFunction", [&](HANDLE h) { return EscapeCommFunction(h, SETDTR); }},
        {"EscapeCommFunction, bad code", [&](HANDLE h) { return EscapeCommFunction(h, 99); }},
        {"SetCommBreak", [&](HANDLE h) { return SetCommBreak(h); }},
        {"ClearCommBreak", [&](HANDLE h) { return ClearCommBreak(h); }},
        {"TransmitCommChar", [&](HANDLE h) { return TransmitCommChar(h, 'x'); }},
    };
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The event is a live handle of another kind, so it is not enough for a function to find that
    // the handle exists; it must also see that it is no device file. The other three values refer
    // to no open object.
    const HANDLE bogus[] = {nullptr, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x1234), event};
    for (HANDLE handle : bogus) {
        for (const auto& [name, function] : functions) {
            // Without this, the ERROR_INVALID_HANDLE of the previous function would satisfy the
            // check for the next one.
            SetLastError(Marker);
            EXPECT_FALSE(function(handle)) << name << " on " << handle;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE))
                << name << " on " << handle;
        }
    }
    CloseHandle(event);
}
