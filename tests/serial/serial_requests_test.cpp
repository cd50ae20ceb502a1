// CSerial against the recording test driver: the requests each operation sends, and the
// outcome codes and diagnostics when the device refuses one.
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serial.h"
#include "support/drivers/test_drivers.h"
#include "support/product/product_test.h"

namespace {

using product_test::DebugOutputContains;
using testing_support::ReadRecorderLog;
using testing_support::WriteRecorderKey;

// The same 3 appears in the registry key, in the port name and in the lookup of the recorder's
// log, so these have to change together.
const DWORD Index = 3;
const WCHAR PortName[] = TEXT("COM3:");
// The code expected from a refused request when the test sets no FailError of its own.
const DWORD RecorderFailure = ERROR_GEN_FAILURE;

// Each test calls Activate before OpenPort, since SetUp does nothing here and the failures differ
// from test to test. The log is read back as text lines and compared by position or by prefix.
class SerialOnRecorder : public testing::Test {
protected:
    // Activates the recorder as COM3:, failing the given requests.
    void Activate(const std::vector<std::pair<std::u16string, DWORD>>& failures = {}) {
        // The key comes first because ActivateDeviceEx starts the driver that the key describes.
        // The failures are names and values stored in it.
        WriteRecorderKey(u"Drivers\\rec3", Index, failures);
        device = ActivateDeviceEx(TEXT("Drivers\\rec3"), nullptr, 0, nullptr);
        // A failed ASSERT leaves only this helper, not the calling test. TearDown therefore has to
        // cope with a null device.
        ASSERT_NE(device, nullptr);
    }

    void TearDown() override {
        // The port is closed before its device goes away. Closing a port that is not open returns
        // 0, so this also works after a failed open or a test that closed it.
        serial.ClosePort();
        if (device != nullptr) {
            DeactivateDevice(device);
        }
    }

    // The calls the recorder saw after Init, as lines.
    std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        for (const std::string& line : ReadRecorderLog(Index)) {
            // Finding the prefix at position 0 means the line starts with it. Without the Init
            // line, index 0 is the COM_Open call in the tests below.
            if (line.rfind("COM_Init", 0) != 0) {
                calls.push_back(line);
            }
        }
        return calls;
    }

    // Forgets the calls recorded so far.
    size_t Mark() { return Calls().size(); }

    // The mark must come from Mark in the same test. Mark removes nothing from the log; it returns
    // the number of lines, and here that many are skipped. With 4 lines at the mark and 6 now, the
    // last 2 are returned. A mark above the present count would step past the end.
    std::vector<std::string> CallsSince(size_t mark) {
        std::vector<std::string> calls = Calls();
        return std::vector<std::string>(calls.begin() + static_cast<long>(mark), calls.end());
    }

    HANDLE device = nullptr;
    CSerial serial;
};

// The request code of an IOControl line ("COM_IOControl code=0x1B0050 in=0 out=28").
std::string Request(DWORD code) {
    char text[64];
    // The space at the end belongs to the prefix: it stops a code from matching a longer one that
    // begins with the same digits.
    snprintf(text, sizeof(text), "COM_IOControl code=0x%X ", code);
    return text;
}

bool StartsWith(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0;
}

TEST_F(SerialOnRecorder, OpenSetsUpTheMaskAndTheReadTimeoutsOnly) {
    Activate();
    ASSERT_EQ(serial.OpenPort(PortName, 0, 0, false), 0);
    std::vector<std::string> calls = Calls();
    // With queue sizes of 0 no size request is sent. The time-outs are read before they are
    // written, because setting the read mode keeps the write time-outs already there.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "COM_Open access=0xC0000000 share=0x0");
    EXPECT_TRUE(StartsWith(calls[1], Request(IOCTL_SERIAL_SET_WAIT_MASK))) << calls[1];
    EXPECT_TRUE(StartsWith(calls[2], Request(IOCTL_SERIAL_GET_TIMEOUTS))) << calls[2];
    EXPECT_TRUE(StartsWith(calls[3], Request(IOCTL_SERIAL_SET_TIMEOUTS))) << calls[3];
}

TEST_F(SerialOnRecorder, QueueSizesAreSetFirstWhenGiven) {
    Activate();
    ASSERT_EQ(serial.OpenPort(PortName, 512, 128, false), 0);
    std::vector<std::string> calls = Calls();
    // The size is checked with ASSERT because calls[1] is read next. The later setup requests are
    // left to the test above.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_TRUE(StartsWith(calls[1], Request(IOCTL_SERIAL_SET_QUEUE_SIZE))) << calls[1];
}

TEST_F(SerialOnRecorder, EachOperationSendsItsRequests) {
    struct Case {
        const char* operation;
        std::function<void(CSerial&)> call;
        // Expected line prefixes in the order sent. An empty list means that the operation is
        // answered without the device, as QueryEventMask is from the stored mask.
        std::vector<std::string> requests;
    };
    // The rows run in order on one open port, so they depend on each other. SetEventMask leaves
    // EV_RXFLAG out, which gives SetEventCharacter a flag event to add, and its mask request lies
    // between reading and writing the DCB. A flow control mode of 3 is refused after the DCB was
    // read, so nothing is written. ClosePort has to stay last, as the rows before it need the open
    // port.
    const Case cases[] = {
        {"ConfigureLine",
         [](CSerial& s) { s.ConfigureLine(9600, 8, NOPARITY, ONESTOPBIT); },
         {Request(IOCTL_SERIAL_GET_DCB), Request(IOCTL_SERIAL_SET_DCB)}},
        {"SetFlowControl",
         [](CSerial& s) { s.SetFlowControl(CSerial::FlowControlHardware); },
         {Request(IOCTL_SERIAL_GET_DCB), Request(IOCTL_SERIAL_SET_DCB)}},
        {"SetFlowControlOutOfRange",
         [](CSerial& s) { s.SetFlowControl(3); },
         {Request(IOCTL_SERIAL_GET_DCB)}},
        {"SetReadMode",
         [](CSerial& s) { s.SetReadMode(CSerial::ReadModeNonBlocking); },
         {Request(IOCTL_SERIAL_GET_TIMEOUTS), Request(IOCTL_SERIAL_SET_TIMEOUTS)}},
        {"SetEventMask",
         [](CSerial& s) { s.SetEventMask(EV_RXCHAR); },
         {Request(IOCTL_SERIAL_SET_WAIT_MASK)}},
        {"SetEventCharacter",
         [](CSerial& s) { s.SetEventCharacter('$', true); },
         {Request(IOCTL_SERIAL_GET_DCB), Request(IOCTL_SERIAL_SET_WAIT_MASK),
          Request(IOCTL_SERIAL_SET_DCB)}},
        {"QueryBaudRate", [](CSerial& s) { s.QueryBaudRate(); }, {Request(IOCTL_SERIAL_GET_DCB)}},
        {"QueryEventMask", [](CSerial& s) { s.QueryEventMask(); }, {}},
        {"PurgeBuffers", [](CSerial& s) { s.PurgeBuffers(); }, {Request(IOCTL_SERIAL_PURGE)}},
        {"Write",
         [](CSerial& s) { s.Write("abcde", 5, nullptr, nullptr, INFINITE); },
         {"COM_Write count=5"}},
        {"WriteTextWithAZeroByte",
         [](CSerial& s) { s.WriteText("AB\0CD", nullptr, nullptr, INFINITE); },
         {"COM_Write count=2"}},
        {"Read",
         [](CSerial& s) {
             // The whole buffer size reaches the driver in one request, hence count=100 in the
             // expected line.
             char buffer[100];
             DWORD count = 0;
             s.Read(buffer, sizeof(buffer), &count, nullptr, INFINITE);
         },
         {"COM_Read count=100"}},
        {"ClosePort", [](CSerial& s) { s.ClosePort(); }, {"COM_Close"}},
    };
    Activate();
    ASSERT_EQ(serial.OpenPort(PortName, 0, 0, false), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        // Taken again for each row, so that the requests of opening and of the earlier rows are
        // not counted.
        size_t mark = Mark();
        c.call(serial);
        std::vector<std::string> calls = CallsSince(mark);
        // Equal sizes are needed before the loop indexes both lists, and they also catch an extra
        // request. A mismatch ends the whole test, not only this row.
        ASSERT_EQ(calls.size(), c.requests.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_TRUE(StartsWith(calls[i], c.requests[i])) << calls[i];
        }
    }
}

TEST_F(SerialOnRecorder, ZeroLengthWritesReachTheDevice) {
    Activate();
    ASSERT_EQ(serial.OpenPort(PortName, 0, 0, false), 0);
    // Starts at 7 so that the final 0 shows the count was written. The second call passes no count
    // and cannot change it.
    DWORD count = 7;
    EXPECT_EQ(serial.Write("x", 0, &count, nullptr, INFINITE), 0);
    EXPECT_EQ(serial.WriteText("", nullptr, nullptr, INFINITE), 0);
    EXPECT_EQ(count, 0u);
}

TEST_F(SerialOnRecorder, FailingSetupCommClosesTheDeviceAgain) {
    // The queue sizes passed below must not be 0, or this request would not be sent and there
    // would be nothing to fail.
    Activate({{u"FailIoctl", IOCTL_SERIAL_SET_QUEUE_SIZE}});
    // The caller gets the code of the refused request, although the device is closed after it.
    EXPECT_EQ(serial.OpenPort(PortName, 512, 512, false), static_cast<LONG>(RecorderFailure));
    EXPECT_EQ(serial.handle, nullptr);
    std::vector<std::string> calls = Calls();
    // Open, the refused request and close: the event mask and the time-outs are not tried after
    // the failure.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls.back(), "COM_Close");
}

TEST_F(SerialOnRecorder, AFailedEventMaskAtOpenIsNotReported) {
    Activate({{u"FailIoctl", IOCTL_SERIAL_SET_WAIT_MASK}});
    // Opening counts as successful although the mask was refused. What remains of the failure is
    // the diagnostic and a stored mask of 0, so a caller who needs events has to look at
    // eventMask.
    EXPECT_EQ(serial.OpenPort(PortName, 0, 0, false), 0);
    EXPECT_EQ(serial.eventMask, 0u);
    EXPECT_TRUE(DebugOutputContains("Error: No se pudo ajustar la máscara de eventos\n"));
    // Called directly, the same refused request does return its code.
    EXPECT_EQ(serial.SetEventMask(EV_RXCHAR), static_cast<LONG>(RecorderFailure));
}

TEST_F(SerialOnRecorder, AFailedReadModeAtOpenIsReportedAndThePortStaysOpen) {
    Activate({{u"FailIoctl", IOCTL_SERIAL_SET_TIMEOUTS}});
    EXPECT_EQ(serial.OpenPort(PortName, 0, 0, false), static_cast<LONG>(RecorderFailure));
    // A result other than 0 does not always mean a closed port. Here the handle stays valid and
    // still has to be closed, which TearDown does.
    EXPECT_NE(serial.handle, nullptr);
}

TEST_F(SerialOnRecorder, UnreadableSettingsFailEveryQueryWithItsDiagnostic) {
    struct Case {
        const char* operation;
        std::function<LONG(CSerial&)> call;
        // The queries fail with -1, except QueryEventCharacter, which returns 0. The two setters
        // return the device's code itself.
        LONG expected;
        // Null where no message is checked.
        const char* diagnostic;
    };
    const Case cases[] = {
        {"QueryBaudRate", [](CSerial& s) { return s.QueryBaudRate(); }, -1,
         "Error: No se pudo obtener DCB\n"},
        {"QueryDataBits", [](CSerial& s) { return s.QueryDataBits(); }, -1,
         "E#1 - No se puede obtener la estructura DCB\n"},
        {"QueryParity", [](CSerial& s) { return s.QueryParity(); }, -1,
         "E#2 - No se puede obtener la estructura DCB\n"},
        {"QueryStopBits", [](CSerial& s) { return s.QueryStopBits(); }, -1,
         "Unable to obtain DCB information\n"},
        {"QueryFlowControl", [](CSerial& s) { return s.QueryFlowControl(); }, -1,
         "Unable to obtain DCB information\n"},
        {"QueryEventCharacter",
         [](CSerial& s) { return static_cast<LONG>(s.QueryEventCharacter()); }, 0,
         "Unable to obtain DCB information\n"},
        // Reading the settings fails before the mode is looked at.
        {"SetFlowControl", [](CSerial& s) { return s.SetFlowControl(3); },
         static_cast<LONG>(RecorderFailure), nullptr},
        {"ConfigureLine", [](CSerial& s) { return s.ConfigureLine(9600, 8, 0, 0); },
         static_cast<LONG>(RecorderFailure), nullptr},
    };
    Activate({{u"FailIoctl", IOCTL_SERIAL_GET_DCB}});
    // Opening succeeds because it sends no request for the DCB; the failure shows only in the
    // operations below.
    ASSERT_EQ(serial.OpenPort(PortName, 0, 0, false), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        // Several rows expect the same text, so a message left by an earlier row would hide a
        // missing one.
        product_test::ClearDebugOutput();
        EXPECT_EQ(c.call(serial), c.expected);
        // A result of -1 or 0 does not tell the cause, so lastError must hold the device's code
        // for the queries too.
        EXPECT_EQ(serial.lastError, static_cast<LONG>(RecorderFailure));
        if (c.diagnostic != nullptr) {
            EXPECT_TRUE(DebugOutputContains(c.diagnostic)) << product_test::DebugOutput();
        }
    }
}

TEST_F(SerialOnRecorder, FailedTransfersReportTheDevicesCode) {
    // FailError replaces the recorder's usual failure code. The read then reports a write fault as
    // well, which shows that the code is passed on from the device and not chosen by CSerial.
    Activate({{u"FailRead", 1}, {u"FailWrite", 1}, {u"FailError", ERROR_WRITE_FAULT}});
    ASSERT_EQ(serial.OpenPort(PortName, 0, 0, false), 0);
    DWORD count = 0;
    EXPECT_EQ(serial.Write("ab", 2, &count, nullptr, INFINITE), ERROR_WRITE_FAULT);
    EXPECT_TRUE(DebugOutputContains("CSerial::Write - Unable to write the data\n"));
    char buffer[4];
    EXPECT_EQ(serial.Read(buffer, sizeof(buffer), &count, nullptr, INFINITE), ERROR_WRITE_FAULT);
    EXPECT_TRUE(DebugOutputContains("Error: No se puede leer el puerto serie\n"));
}

TEST_F(SerialOnRecorder, WaitForEventStoresTheEventWord) {
    Activate();
    ASSERT_EQ(serial.OpenPort(PortName, 0, 0, false), 0);
    ASSERT_EQ(serial.SetEventMask(EV_RXCHAR), 0);
    DWORD written = 0;
    // The byte is written before the wait because INFINITE gives the wait no time-out: without an
    // event it would not come back.
    ASSERT_EQ(serial.Write("z", 1, &written, nullptr, INFINITE), 0);
    EXPECT_EQ(serial.WaitForEvent(nullptr, INFINITE), 0);
    // Only the one bit is compared, so further events in the word do no harm.
    EXPECT_EQ(serial.lastEvents & EV_RXCHAR, static_cast<DWORD>(EV_RXCHAR));
}

} // namespace
