// The serial functions: each sends its request, with its record's size, to the driver.
#include <windows.h>

#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recorder_port.h"

using testing::ElementsAre;
using testing::IsEmpty;

using SerialFunctionTest = RecorderPort;

TEST_F(SerialFunctionTest, EachFunctionSendsItsRequest) {
    // The result is dropped on purpose: the call marks what the set-up logged as seen, so that the
    // loop finds just its own requests.
    NewCalls();
    DCB dcb{};
    COMMTIMEOUTS timeouts{};
    COMMPROP properties{};
    COMSTAT status{};
    DWORD value = 0;
    struct Case {
        const char* function;
        // The lambdas capture the fixture and the local records by reference, so a row can use
        // what an earlier row has stored.
        std::function<BOOL()> call;
        const char* request;
    };
    // The order matters. GetCommState fills the record that SetCommState sends back, and the same
    // holds for the timeouts. SetCommMask asks for EV_RXCHAR, the event that the last row waits
    // for, and PurgeComm runs before TransmitCommChar supplies the byte. In the requests, in and
    // out are sizes in bytes: the two queue sizes of SetupComm are two DWORDs, hence in=8.
    const Case cases[] = {
        {"SetupComm", [&] { return SetupComm(file_, 1024, 256); },
         "COM_IOControl code=0x1B0048 in=8 out=0"},
        {"GetCommState", [&] { return GetCommState(file_, &dcb); },
         "COM_IOControl code=0x1B0050 in=0 out=28"},
        {"SetCommState", [&] { return SetCommState(file_, &dcb); },
         "COM_IOControl code=0x1B0054 in=28 out=0"},
        {"GetCommTimeouts", [&] { return GetCommTimeouts(file_, &timeouts); },
         "COM_IOControl code=0x1B0040 in=0 out=20"},
        {"SetCommTimeouts", [&] { return SetCommTimeouts(file_, &timeouts); },
         "COM_IOControl code=0x1B003C in=20 out=0"},
        {"SetCommMask", [&] { return SetCommMask(file_, EV_RXCHAR); },
         "COM_IOControl code=0x1B0028 in=4 out=0"},
        {"GetCommMask", [&] { return GetCommMask(file_, &value); },
         "COM_IOControl code=0x1B0024 in=0 out=4"},
        {"PurgeComm", [&] { return PurgeComm(file_, PURGE_TXCLEAR | PURGE_RXCLEAR); },
         "COM_IOControl code=0x1B0044 in=4 out=0"},
        {"ClearCommError", [&] { return ClearCommError(file_, &value, &status); },
         "COM_IOControl code=0x1B0030 in=0 out=16"},
        {"GetCommModemStatus", [&] { return GetCommModemStatus(file_, &value); },
         "COM_IOControl code=0x1B0034 in=0 out=4"},
        {"GetCommProperties", [&] { return GetCommProperties(file_, &properties); },
         "COM_IOControl code=0x1B0038 in=0 out=64"},
        {"SetCommBreak", [&] { return SetCommBreak(file_); },
         "COM_IOControl code=0x1B0004 in=0 out=0"},
        {"ClearCommBreak", [&] { return ClearCommBreak(file_); },
         "COM_IOControl code=0x1B0008 in=0 out=0"},
        {"TransmitCommChar", [&] { return TransmitCommChar(file_, 'x'); },
         "COM_IOControl code=0x1B004C in=1 out=0"},
        // Wait last: the recorder has the byte TransmitCommChar looped back.
        {"WaitCommEvent", [&] { return WaitCommEvent(file_, &value, nullptr); },
         "COM_IOControl code=0x1B002C in=0 out=4"},
    };
    for (const Case& expected : cases) {
        EXPECT_TRUE(expected.call()) << expected.function;
        // Exactly one request per call is accepted, so an extra query to the driver would fail
        // here as well.
        EXPECT_THAT(NewCalls(), ElementsAre(expected.request)) << expected.function;
    }
    // Several rows write to this variable. WaitCommEvent ran last, so it holds the events that
    // ended the wait: a received character and nothing else.
    EXPECT_EQ(value, EV_RXCHAR);
}

TEST_F(SerialFunctionTest, EscapeCommFunctionMapsEveryCode) {
    NewCalls();
    // These requests carry no data; the code alone tells the driver what to do. SETBREAK and
    // CLRBREAK lead to the same codes as SetCommBreak and ClearCommBreak in the test above.
    const std::pair<DWORD, const char*> escapes[] = {
        {SETXOFF, "0x1B001C"}, {SETXON, "0x1B0020"}, {SETRTS, "0x1B0014"},   {CLRRTS, "0x1B0018"},
        {SETDTR, "0x1B000C"},  {CLRDTR, "0x1B0010"}, {SETBREAK, "0x1B0004"}, {CLRBREAK, "0x1B0008"},
        {SETIR, "0x1B0058"},   {CLRIR, "0x1B005C"},
    };
    for (const auto& [function, code] : escapes) {
        EXPECT_TRUE(EscapeCommFunction(file_, function)) << function;
        EXPECT_THAT(NewCalls(),
                    ElementsAre(std::string("COM_IOControl code=") + code + " in=0 out=0"))
            << function;
    }
    // The 7 lies in the gap between CLRDTR, which is 6, and SETBREAK, which is 8, so a plain range
    // check would let it through.
    for (DWORD unknown : {0u, 7u, 12u, 0xFFFFFFFFu}) {
        SetLastError(Marker);
        EXPECT_FALSE(EscapeCommFunction(file_, unknown)) << unknown;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << unknown;
    }
    // Unknown codes are turned down before anything is sent, so the driver has logged nothing new.
    EXPECT_THAT(NewCalls(), IsEmpty());
}

TEST_F(SerialFunctionTest, SettingsComeBackAsSet) {
    DCB dcb{};
    // Starts from the driver's own record and changes two fields, so that SetCommState does not
    // send zeros for all the others.
    ASSERT_TRUE(GetCommState(file_, &dcb));
    dcb.BaudRate = CBR_4800;
    dcb.Parity = EVENPARITY;
    ASSERT_TRUE(SetCommState(file_, &dcb));
    // A second, zeroed record, so the values compared below can come just from the driver.
    DCB again{};
    ASSERT_TRUE(GetCommState(file_, &again));
    EXPECT_EQ(again.BaudRate, static_cast<DWORD>(CBR_4800));
    EXPECT_EQ(again.Parity, EVENPARITY);

    COMMTIMEOUTS timeouts{MAXDWORD, 1, 2, 3, 4};
    ASSERT_TRUE(SetCommTimeouts(file_, &timeouts));
    COMMTIMEOUTS read{};
    ASSERT_TRUE(GetCommTimeouts(file_, &read));
    // This is the last of the five DWORDs, so a record cut short on the way in or out would show
    // here.
    EXPECT_EQ(read.WriteTotalTimeoutConstant, 4u);

    ASSERT_TRUE(SetCommMask(file_, EV_RXCHAR | EV_TXEMPTY));
    DWORD mask = 0;
    ASSERT_TRUE(GetCommMask(file_, &mask));
    EXPECT_EQ(mask, EV_RXCHAR | EV_TXEMPTY);
}

TEST_F(SerialFunctionTest, ClearCommErrorFillsWhatItIsGiven) {
    DWORD written = 0;
    // The recorder loops written bytes back to its input, so these three are the ones counted in
    // cbInQue below.
    ASSERT_TRUE(WriteFile(file_, "abc", 3, &written, nullptr));
    // Starts as the marker, so that the 0 checked below must have been stored by the call.
    DWORD errors = Marker;
    COMSTAT status{};
    ASSERT_TRUE(ClearCommError(file_, &errors, &status));
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(status.cbInQue, 3u);
    // Both outputs are optional here, unlike the records that the other functions insist on.
    EXPECT_TRUE(ClearCommError(file_, nullptr, nullptr));
    ASSERT_TRUE(PurgeComm(file_, PURGE_RXCLEAR));
    ASSERT_TRUE(ClearCommError(file_, nullptr, &status));
    EXPECT_EQ(status.cbInQue, 0u);
}

TEST_F(SerialFunctionTest, AFailedRequestKeepsTheDriversError) {
    // The failure values are passed at activation, so the running device has to be closed and
    // deactivated before one with these values can take its place.
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(DeactivateDevice(device_));
    Activate({{u"FailIoctl", IOCTL_SERIAL_SET_DCB}, {u"FailError", ERROR_INVALID_DATA}});
    Open();
    DCB dcb{};
    // FailIoctl names just the request that sets the DCB, so reading it still works and supplies a
    // record to send.
    EXPECT_TRUE(GetCommState(file_, &dcb));
    SetLastError(Marker);
    EXPECT_FALSE(SetCommState(file_, &dcb));
    // The code is the one given as FailError: SetCommState passes the driver's error on and does
    // not put its own in its place.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(SerialFunctionTest, RefusesMissingRecordsAndOverlappedWaits) {
    NewCalls();
    OVERLAPPED overlapped{};
    DWORD events = 0;
    // The handle is valid in each row, so the missing record or the OVERLAPPED is the only reason
    // to refuse the call.
    const std::pair<const char*, std::function<BOOL()>> cases[] = {
        {"GetCommState", [&] { return GetCommState(file_, nullptr); }},
        {"SetCommState", [&] { return SetCommState(file_, nullptr); }},
        {"GetCommTimeouts", [&] { return GetCommTimeouts(file_, nullptr); }},
        {"SetCommTimeouts", [&] { return SetCommTimeouts(file_, nullptr); }},
        {"GetCommMask", [&] { return GetCommMask(file_, nullptr); }},
        {"GetCommModemStatus", [&] { return GetCommModemStatus(file_, nullptr); }},
        {"GetCommProperties", [&] { return GetCommProperties(file_, nullptr); }},
        {"WaitCommEvent without a word", [&] { return WaitCommEvent(file_, nullptr, nullptr); }},
        {"WaitCommEvent overlapped", [&] { return WaitCommEvent(file_, &events, &overlapped); }},
    };
    for (const auto& [what, call] : cases) {
        // Reset for each row, because the error left by the row before would otherwise satisfy the
        // check.
        SetLastError(Marker);
        EXPECT_FALSE(call()) << what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << what;
    }
    // The arguments are checked before a request is sent, so none of these calls reached the
    // driver.
    EXPECT_THAT(NewCalls(), IsEmpty());
}
