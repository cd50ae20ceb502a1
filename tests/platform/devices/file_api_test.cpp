// CreateFileW, ReadFile, WriteFile, DeviceIoControl and CloseHandle on a device file.
#include <windows.h>

#include <cstring>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recorder_port.h"

using testing::ElementsAre;
using testing::IsEmpty;

class DeviceFileTest : public RecorderPort {
protected:
    void SetUp() override { Activate(); }
};

TEST_F(DeviceFileTest, OpenPassesAccessAndShareThrough) {
    NewCalls();
    HANDLE file = CreateFileW(u"COM3:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_THAT(NewCalls(), ElementsAre("COM_Open access=0x80000000 share=0x3"));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_THAT(NewCalls(), ElementsAre("COM_Close"));
}

TEST_F(DeviceFileTest, AFailedOpenKeepsTheDriversError) {
    ASSERT_TRUE(DeactivateDevice(device_));
    Activate({{u"FailOpen", 1}, {u"FailError", ERROR_NO_SYSTEM_RESOURCES}});
    SetLastError(Marker);
    EXPECT_EQ(CreateFileW(u"COM3:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES));
}

TEST_F(DeviceFileTest, AFailedOpenWithoutAReasonStillReportsOne) {
    ASSERT_TRUE(DeactivateDevice(device_));
    Activate({{u"FailOpen", 1}, {u"FailError", ERROR_SUCCESS}});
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
    ASSERT_TRUE(WriteFile(file_, sent, 6, &written, nullptr));
    EXPECT_EQ(written, 6u);
    char received[16] = {};
    DWORD read = Marker;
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
    EXPECT_FALSE(DeviceIoControl(file_, 0x1B0060, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    EXPECT_THAT(NewCalls(), ElementsAre("COM_IOControl code=0x1B0050 in=0 out=28",
                                        "COM_IOControl code=0x1B0060 in=0 out=0"));
}

TEST_F(DeviceFileTest, FailedTransfersKeepTheDriversError) {
    ASSERT_TRUE(DeactivateDevice(device_));
    Activate({{u"FailRead", 1}, {u"FailWrite", 1}, {u"FailError", ERROR_READ_FAULT}});
    Open();
    char buffer[4] = {};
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
        SetLastError(Marker);
        EXPECT_FALSE(refused.call()) << refused.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << refused.what;
    }
    EXPECT_THAT(NewCalls(), IsEmpty());
}

TEST_F(DeviceFileTest, CloseHandleClosesOnceAndTheHandleIsGone) {
    Open();
    NewCalls();
    EXPECT_TRUE(CloseHandle(file_));
    SetLastError(Marker);
    EXPECT_FALSE(CloseHandle(file_));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    char buffer[4] = {};
    DWORD count = 0;
    SetLastError(Marker);
    EXPECT_FALSE(ReadFile(file_, buffer, 4, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_THAT(NewCalls(), ElementsAre("COM_Close"));
    file_ = INVALID_HANDLE_VALUE;
}

TEST_F(DeviceFileTest, CallsOnAFileOfADeactivatedDeviceNeverReachTheDriver) {
    Open();
    ASSERT_TRUE(DeactivateDevice(device_));
    device_ = nullptr;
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
    EXPECT_THAT(NewCalls(), IsEmpty());
}

TEST(DeviceFile, EveryFunctionRefusesHandlesThatAreNoDeviceFile) {
    const DWORD Marker = 0xdeadbeef;
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const HANDLE bogus[] = {nullptr, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x1234), event};
    for (HANDLE handle : bogus) {
        char buffer[4] = {};
        DWORD value = 0;
        DCB dcb{};
        COMMTIMEOUTS timeouts{};
        COMMPROP properties{};
        COMSTAT status{};
        struct Call {
            const char* name;
            BOOL (*run)(HANDLE, char*, DWORD*, DCB*, COMMTIMEOUTS*, COMMPROP*, COMSTAT*);
        };
        const Call calls[] = {
            {"ReadFile", [](HANDLE h, char* b, DWORD* v, DCB*, COMMTIMEOUTS*, COMMPROP*,
                            COMSTAT*) { return ReadFile(h, b, 4, v, nullptr); }},
            {"WriteFile", [](HANDLE h, char* b, DWORD* v, DCB*, COMMTIMEOUTS*, COMMPROP*,
                             COMSTAT*) { return WriteFile(h, b, 4, v, nullptr); }},
            {"DeviceIoControl",
             [](HANDLE h, char*, DWORD* v, DCB*, COMMTIMEOUTS*, COMMPROP*, COMSTAT*) {
                 return DeviceIoControl(h, IOCTL_SERIAL_SET_DTR, nullptr, 0, nullptr, 0, v,
                                        nullptr);
             }},
            {"SetupComm", [](HANDLE h, char*, DWORD*, DCB*, COMMTIMEOUTS*, COMMPROP*,
                             COMSTAT*) { return SetupComm(h, 512, 512); }},
            {"GetCommState", [](HANDLE h, char*, DWORD*, DCB* d, COMMTIMEOUTS*, COMMPROP*,
                                COMSTAT*) { return GetCommState(h, d); }},
            {"SetCommState", [](HANDLE h, char*, DWORD*, DCB* d, COMMTIMEOUTS*, COMMPROP*,
                                COMSTAT*) { return SetCommState(h, d); }},
            {"GetCommTimeouts", [](HANDLE h, char*, DWORD*, DCB*, COMMTIMEOUTS* t, COMMPROP*,
                                   COMSTAT*) { return GetCommTimeouts(h, t); }},
            {"SetCommTimeouts", [](HANDLE h, char*, DWORD*, DCB*, COMMTIMEOUTS* t, COMMPROP*,
                                   COMSTAT*) { return SetCommTimeouts(h, t); }},
            {"SetCommMask", [](HANDLE h, char*, DWORD*, DCB*, COMMTIMEOUTS*, COMMPROP*,
                               COMSTAT*) { return SetCommMask(h, EV_RXCHAR); }},
            {"GetCommMask", [](HANDLE h, char*, DWORD* v, DCB*, COMMTIMEOUTS*, COMMPROP*,
                               COMSTAT*) { return GetCommMask(h, v); }},
            {"WaitCommEvent", [](HANDLE h, char*, DWORD* v, DCB*, COMMTIMEOUTS*, COMMPROP*,
                                 COMSTAT*) { return WaitCommEvent(h, v, nullptr); }},
            {"PurgeComm", [](HANDLE h, char*, DWORD*, DCB*, COMMTIMEOUTS*, COMMPROP*,
                             COMSTAT*) { return PurgeComm(h, PURGE_RXCLEAR); }},
            {"ClearCommError", [](HANDLE h, char*, DWORD* v, DCB*, COMMTIMEOUTS*, COMMPROP*,
                                  COMSTAT* s) { return ClearCommError(h, v, s); }},
            {"GetCommModemStatus", [](HANDLE h, char*, DWORD* v, DCB*, COMMTIMEOUTS*, COMMPROP*,
                                      COMSTAT*) { return GetCommModemStatus(h, v); }},
            {"GetCommProperties", [](HANDLE h, char*, DWORD*, DCB*, COMMTIMEOUTS*, COMMPROP* p,
                                     COMSTAT*) { return GetCommProperties(h, p); }},
            {"EscapeCommFunction", [](HANDLE h, char*, DWORD*, DCB*, COMMTIMEOUTS*, COMMPROP*,
                                      COMSTAT*) { return EscapeCommFunction(h, SETDTR); }},
            {"EscapeCommFunction with a bad code",
             [](HANDLE h, char*, DWORD*, DCB*, COMMTIMEOUTS*, COMMPROP*, COMSTAT*) {
                 return EscapeCommFunction(h, 99);
             }},
            {"SetCommBreak", [](HANDLE h, char*, DWORD*, DCB*, COMMTIMEOUTS*, COMMPROP*,
                                COMSTAT*) { return SetCommBreak(h); }},
            {"ClearCommBreak", [](HANDLE h, char*, DWORD*, DCB*, COMMTIMEOUTS*, COMMPROP*,
                                  COMSTAT*) { return ClearCommBreak(h); }},
            {"TransmitCommChar", [](HANDLE h, char*, DWORD*, DCB*, COMMTIMEOUTS*, COMMPROP*,
                                    COMSTAT*) { return TransmitCommChar(h, 'x'); }},
        };
        for (const Call& call : calls) {
            SetLastError(Marker);
            EXPECT_FALSE(call.run(handle, buffer, &value, &dcb, &timeouts, &properties, &status))
                << call.name << " on " << handle;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE))
                << call.name << " on " << handle;
        }
    }
    CloseHandle(event);
}
