// CSerial against a real virtual port (forkcom) as the device.
#include <string.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serial.h"
#include "support/product/product_test.h"

namespace {

using product_test::ActiveVirtualPort;
using product_test::DebugOutputContains;
using product_test::ErrorMarker;

// The number has to match the port that the fixture activates.
const WCHAR PortName[] = TEXT("COM3:");

// Tests act through CSerial and check through the Win32 calls on its handle, so a wrong value that
// CSerial both sets and reports would still show. Data tests open the same port a second time as
// the peer.
class SerialOnVirtualPort : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running without its port.
    void SetUp() override { ASSERT_TRUE(port.IsActive()); }

    // The ASSERT returns from this helper only; the calling test would go on with a closed port.
    void OpenSerial() { ASSERT_EQ(serial.OpenPort(PortName, 0, 0, false), 0); }

    // Needs an open port. A failed read is recorded, but the zeroed structure is still returned
    // and the test continues.
    DCB DeviceDcb() {
        DCB dcb{};
        // DCBlength tells the call which structure size it is given, so it is set before the call.
        dcb.DCBlength = sizeof(DCB);
        EXPECT_TRUE(GetCommState(serial.handle, &dcb));
        return dcb;
    }

    COMMTIMEOUTS DeviceTimeouts() {
        COMMTIMEOUTS timeouts{};
        EXPECT_TRUE(GetCommTimeouts(serial.handle, &timeouts));
        return timeouts;
    }

    DWORD DeviceMask() {
        DWORD mask = 0;
        EXPECT_TRUE(GetCommMask(serial.handle, &mask));
        return mask;
    }

    // Declared before serial and so destroyed after it: the destructor of CSerial can close its
    // handle while the port still exists.
    ActiveVirtualPort port{3};
    CSerial serial;
};

// DCBlength and BaudRate take 4 bytes each, so the bit fields start at byte 8 and fill one DWORD.
// Copying them out allows all flags to be compared at once.
DWORD FlagWord(const DCB& dcb) {
    DWORD word = 0;
    memcpy(&word, reinterpret_cast<const BYTE*>(&dcb) + 8, sizeof(word));
    return word;
}

// Replaces all the flags together, those a test does not care about included.
void SetFlagWord(DCB& dcb, DWORD word) {
    memcpy(reinterpret_cast<BYTE*>(&dcb) + 8, &word, sizeof(word));
}

TEST_F(SerialOnVirtualPort, OpenSetsTheDefaultEventMaskAndNonBlockingReads) {
    OpenSerial();
    EXPECT_NE(serial.handle, nullptr);
    EXPECT_EQ(DeviceMask(), EV_RXCHAR | EV_RXFLAG);
    EXPECT_EQ(serial.eventMask, EV_RXCHAR | EV_RXFLAG);
    COMMTIMEOUTS timeouts = DeviceTimeouts();
    // An interval of MAXDWORD with both totals 0 makes a read return at once with whatever has
    // arrived, even if that is nothing.
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
}

TEST_F(SerialOnVirtualPort, SecondOpenReturnsAlreadyInitializedAndKeepsTheDevice) {
    OpenSerial();
    HANDLE first = serial.handle;
    // Opening sets EV_RXCHAR and EV_RXFLAG. Narrowing the mask here lets the last check notice if
    // the second open ran the setup again.
    ASSERT_EQ(serial.SetEventMask(EV_RXCHAR), 0);
    EXPECT_EQ(serial.OpenPort(PortName, 0, 0, false), ERROR_ALREADY_INITIALIZED);
    EXPECT_EQ(serial.lastError, ERROR_ALREADY_INITIALIZED);
    EXPECT_EQ(serial.handle, first);
    // Nothing was set up again.
    EXPECT_EQ(DeviceMask(), static_cast<DWORD>(EV_RXCHAR));
}

TEST_F(SerialOnVirtualPort, FailedOpenLeavesTheObjectClosedAndReusable) {
    // The marker must not come back as the result: the code has to stem from the failed open, not
    // from an older error.
    SetLastError(ErrorMarker);
    LONG result = serial.OpenPort(TEXT("COM8:"), 0, 0, false);
    EXPECT_NE(result, 0);
    EXPECT_NE(static_cast<DWORD>(result), ErrorMarker);
    EXPECT_EQ(serial.lastError, result);
    EXPECT_EQ(serial.handle, nullptr);
    // A failed open must leave nothing behind that would make this one return
    // ERROR_ALREADY_INITIALIZED.
    OpenSerial();
}

TEST_F(SerialOnVirtualPort, ConfigureLineKeepsTheFieldsItDoesNotName) {
    OpenSerial();
    DCB before = DeviceDcb();
    // A field that ConfigureLine has no argument for. It survives only if the settings are read
    // from the device, changed and written back, instead of being built anew.
    before.XonChar = 0x21;
    ASSERT_TRUE(SetCommState(serial.handle, &before));
    ASSERT_EQ(serial.ConfigureLine(4800, 7, EVENPARITY, TWOSTOPBITS), 0);
    DCB after = DeviceDcb();
    EXPECT_EQ(after.BaudRate, 4800u);
    EXPECT_EQ(after.ByteSize, 7);
    EXPECT_EQ(after.Parity, EVENPARITY);
    EXPECT_EQ(after.StopBits, TWOSTOPBITS);
    // Parity checking follows the parity code: on for EVENPARITY, and off again after NOPARITY
    // below.
    EXPECT_EQ(after.fParity, 1u);
    EXPECT_EQ(after.XonChar, 0x21);
    EXPECT_EQ(serial.QueryBaudRate(), 4800);
    EXPECT_EQ(serial.QueryDataBits(), 7);
    EXPECT_EQ(serial.QueryParity(), EVENPARITY);
    EXPECT_EQ(serial.QueryStopBits(), TWOSTOPBITS);
    ASSERT_EQ(serial.ConfigureLine(115200, 8, NOPARITY, ONESTOPBIT), 0);
    // Checked after a line with parity, so the flag has to be cleared actively and cannot just be
    // a default.
    EXPECT_EQ(DeviceDcb().fParity, 0u);
}

TEST_F(SerialOnVirtualPort, FlowControlModesChangeOnlyTheirFlags) {
    struct Case {
        // The mode passed in, the flag bits it may clear and the bits it must leave set. Any other
        // bit has to keep its value.
        DWORD mode;
        DWORD cleared;
        DWORD set;
    };
    const Case cases[] = {{CSerial::FlowControlNone, 0x333C, 0},
                          {CSerial::FlowControlHardware, 0x1310, 0x202C},
                          {CSerial::FlowControlSoftware, 0x303C, 0x300}};
    OpenSerial();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Every flag set, so that a flag the mode must keep shows when it is lost.
        DCB start = DeviceDcb();
        // Sets the 15 lowest bits, which are the defined flags of the DCB, and leaves the reserved
        // bits above them 0.
        SetFlagWord(start, 0x7FFF);
        ASSERT_TRUE(SetCommState(serial.handle, &start));
        ASSERT_EQ(serial.SetFlowControl(c.mode), 0);
        // Traced for hardware: 0x7FFF without 0x1310 is 0x6CEF, which already holds 0x202C, so
        // 0x6CEF is expected. DTR and RTS go from 3 to 2, their handshake value, and both software
        // flags go. Software gives 0x4FC3 and no flow control 0x4CC3.
        EXPECT_EQ(FlagWord(DeviceDcb()), (0x7FFFu & ~c.cleared) | c.set);
        EXPECT_EQ(serial.QueryFlowControl(), static_cast<LONG>(c.mode));
    }
}

TEST_F(SerialOnVirtualPort, ModesOutOfRangeAreRefusedAndChangeNothing) {
    OpenSerial();
    DCB dcbBefore = DeviceDcb();
    COMMTIMEOUTS timeoutsBefore = DeviceTimeouts();
    // Refused with E_INVALIDARG because the port is open; on a closed port the missing handle is
    // reported first, as the closed cases below show.
    EXPECT_EQ(serial.SetFlowControl(3), E_INVALIDARG);
    EXPECT_EQ(serial.SetReadMode(2), E_INVALIDARG);
    EXPECT_EQ(serial.lastError, E_INVALIDARG);
    DCB dcbAfter = DeviceDcb();
    COMMTIMEOUTS timeoutsAfter = DeviceTimeouts();
    // Whole structures are compared, so a change to any field would show, not only to those of the
    // refused mode.
    EXPECT_EQ(memcmp(&dcbBefore, &dcbAfter, sizeof(DCB)), 0);
    EXPECT_EQ(memcmp(&timeoutsBefore, &timeoutsAfter, sizeof(COMMTIMEOUTS)), 0);
}

TEST_F(SerialOnVirtualPort, ReadModeSetsTheReadTimeoutsAndKeepsTheWriteTimeouts) {
    OpenSerial();
    // Five different values, in the order interval, read multiplier, read constant, write
    // multiplier, write constant, so that swapped or lost fields are noticed.
    COMMTIMEOUTS start{7, 8, 9, 10, 11};
    ASSERT_TRUE(SetCommTimeouts(serial.handle, &start));
    ASSERT_EQ(serial.SetReadMode(CSerial::ReadModeBlocking), 0);
    COMMTIMEOUTS blocking = DeviceTimeouts();
    // All three read values 0 means no read time-out: a read waits for the bytes it asked for. The
    // write values 10 and 11 must come through unchanged.
    EXPECT_EQ(blocking.ReadIntervalTimeout, 0u);
    EXPECT_EQ(blocking.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(blocking.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(blocking.WriteTotalTimeoutMultiplier, 10u);
    EXPECT_EQ(blocking.WriteTotalTimeoutConstant, 11u);
    ASSERT_EQ(serial.SetReadMode(CSerial::ReadModeNonBlocking), 0);
    EXPECT_EQ(DeviceTimeouts().ReadIntervalTimeout, MAXDWORD);
}

TEST_F(SerialOnVirtualPort, QueriesReadWhatTheFlagsMean) {
    OpenSerial();
    DCB dcb = DeviceDcb();
    // A parity code without parity checking means no parity.
    dcb.fParity = 0;
    dcb.Parity = EVENPARITY;
    // Only one of the software flags: no flow control.
    dcb.fOutX = 1;
    dcb.fInX = 0;
    ASSERT_TRUE(SetCommState(serial.handle, &dcb));
    EXPECT_EQ(serial.QueryParity(), NOPARITY);
    EXPECT_EQ(serial.QueryFlowControl(), CSerial::FlowControlNone);
    // Hardware handshaking is told by DTR and RTS alone.
    dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    // fOutX is still 1 from the step before, so a single software flag must not stop the query
    // from seeing the hardware handshake.
    ASSERT_TRUE(SetCommState(serial.handle, &dcb));
    EXPECT_EQ(serial.QueryFlowControl(), CSerial::FlowControlHardware);
}

TEST_F(SerialOnVirtualPort, EventCharacterWithTheFlagAddsTheFlagEventToTheMask) {
    OpenSerial();
    // Takes out the EV_RXFLAG that opening had set; otherwise its addition below could not be
    // seen.
    ASSERT_EQ(serial.SetEventMask(EV_RXCHAR), 0);
    ASSERT_EQ(serial.SetEventCharacter('$', false), 0);
    // Without the flag only the character changes and the mask stays as it is.
    EXPECT_EQ(DeviceMask(), static_cast<DWORD>(EV_RXCHAR));
    EXPECT_EQ(serial.QueryEventCharacter(), static_cast<DWORD>('$'));
    ASSERT_EQ(serial.SetEventCharacter('\n', true), 0);
    EXPECT_EQ(DeviceMask(), EV_RXCHAR | EV_RXFLAG);
    // The object's own copy of the mask has to follow the device, since QueryEventMask sends no
    // request.
    EXPECT_EQ(serial.QueryEventMask(), EV_RXCHAR | EV_RXFLAG);
    EXPECT_EQ(static_cast<BYTE>(DeviceDcb().EvtChar), '\n');
}

TEST_F(SerialOnVirtualPort, WriteTextSendsOnlyTheBytesBeforeAZeroByte) {
    OpenSerial();
    // A second opener of the same port receives what CSerial writes.
    HANDLE client = product_test::OpenDevice(PortName);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    // Six bytes with a zero in third place. Text ends at the first zero, so "AB" is sent and
    // written goes from 99 to 2. Bytes with zeros inside need Write and its length.
    const char text[] = {'A', 'B', 0, 'C', 'D', 0};
    DWORD written = 99;
    ASSERT_EQ(serial.WriteText(text, &written, nullptr, INFINITE), 0);
    EXPECT_EQ(written, 2u);
    char received[8] = {};
    DWORD count = 0;
    ASSERT_TRUE(ReadFile(client, received, sizeof(received), &count, nullptr));
    EXPECT_EQ(std::string(received, count), "AB");
    CloseHandle(client);
}

TEST_F(SerialOnVirtualPort, WriteAndReadCarryEveryByteAndAcceptANullCount) {
    OpenSerial();
    HANDLE client = product_test::OpenDevice(PortName);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    // Zeros at the start and inside, and 0xFF, show that Write and Read go by the length and treat
    // no value as an end.
    const BYTE bytes[] = {0, 1, 0xFF, 0, 0x24};
    ASSERT_EQ(serial.Write(bytes, sizeof(bytes), nullptr, nullptr, INFINITE), 0);
    BYTE echoed[8] = {};
    DWORD count = 0;
    ASSERT_TRUE(ReadFile(client, echoed, sizeof(echoed), &count, nullptr));
    ASSERT_EQ(count, sizeof(bytes));
    EXPECT_EQ(memcmp(echoed, bytes, sizeof(bytes)), 0);
    DWORD sent = 0;
    ASSERT_TRUE(WriteFile(client, bytes, sizeof(bytes), &sent, nullptr));
    BYTE received[8] = {};
    // Reads do not block after opening, so a call may succeed with 0 bytes before the data
    // arrives. Hence the repetition until the count is above 0; the count is reset before each
    // attempt so an old value cannot end the loop.
    ASSERT_TRUE(product_test::Eventually([&] {
        count = 0;
        return serial.Read(received, sizeof(received), &count, nullptr, INFINITE) == 0 && count > 0;
    }));
    EXPECT_EQ(count, sizeof(bytes));
    EXPECT_EQ(memcmp(received, bytes, sizeof(bytes)), 0);
    // The count still holds 5 from the read, so the 0 below must have been written by this call.
    EXPECT_EQ(serial.Write(bytes, 0, &count, nullptr, INFINITE), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(serial.WriteText("", nullptr, nullptr, INFINITE), 0);
    CloseHandle(client);
}

// A record that embeds a CSerial and overrides the operations the class calls itself.
class RecordingSerial : public CSerial {
public:
    LONG SetEventMask(DWORD mask) override {
        calls.push_back("SetEventMask");
        return CSerial::SetEventMask(mask);
    }
    LONG SetReadMode(DWORD mode) override {
        calls.push_back("SetReadMode");
        return CSerial::SetReadMode(mode);
    }
    DWORD QueryEventMask() override {
        calls.push_back("QueryEventMask");
        return CSerial::QueryEventMask();
    }
    LONG Write(LPCVOID bytes, DWORD length, LPDWORD count, LPOVERLAPPED overlapped,
               DWORD timeout) override {
        calls.push_back("Write");
        return CSerial::Write(bytes, length, count, overlapped, timeout);
    }

    std::vector<std::string> calls;
};

TEST_F(SerialOnVirtualPort, OperationsThatCallOthersReachAnEmbeddingRecordsOverrides) {
    using Calls = std::vector<std::string>;
    RecordingSerial record;
    ASSERT_EQ(record.OpenPort(PortName, 0, 0, false), 0);
    EXPECT_EQ(record.calls, (Calls{"SetEventMask", "SetReadMode"}));

    record.calls.clear();
    EXPECT_EQ(record.SetEventCharacter('\n', true), 0);
    EXPECT_EQ(record.calls, (Calls{"QueryEventMask", "SetEventMask"}));

    record.calls.clear();
    EXPECT_EQ(record.WriteText("$GP", nullptr, nullptr, INFINITE), 0);
    EXPECT_EQ(record.calls, (Calls{"Write"}));
}

TEST_F(SerialOnVirtualPort, QueryEventMaskAfterCloseFailsButKeepsTheOldMask) {
    OpenSerial();
    EXPECT_EQ(serial.ClosePort(), 0);
    // 0 is the failure value here, not an empty mask; only lastError tells the two apart. The
    // member keeps the mask set at opening, so it does not show whether the port is open.
    EXPECT_EQ(serial.QueryEventMask(), 0u);
    EXPECT_EQ(serial.lastError, ERROR_INVALID_HANDLE);
    EXPECT_EQ(serial.eventMask, EV_RXCHAR | EV_RXFLAG);
}

TEST_F(SerialOnVirtualPort, DestroyingAnOpenObjectClosesItsDevice) {
    // The first of the two openers. The object in the block becomes the second.
    HANDLE client = product_test::OpenDevice(PortName);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    {
        CSerial temporary;
        ASSERT_EQ(temporary.OpenPort(PortName, 0, 0, false), 0);
        // The port admits two openers: a third is refused while the object holds it.
        HANDLE third = product_test::OpenDevice(PortName);
        EXPECT_EQ(third, INVALID_HANDLE_VALUE);
    }
    // Succeeds only if the destructor gave its place back; a handle left open would still fill the
    // port.
    HANDLE again = product_test::OpenDevice(PortName);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
    CloseHandle(client);
}

TEST_F(SerialOnVirtualPort, PurgeEmptiesWhatArrived) {
    OpenSerial();
    HANDLE client = product_test::OpenDevice(PortName);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    DWORD sent = 0;
    ASSERT_TRUE(WriteFile(client, "xyz", 3, &sent, nullptr));
    EXPECT_EQ(serial.PurgeBuffers(), 0);
    char received[4];
    // Starts at 5, so the 0 below is a real result. The read does not block, so an emptied port
    // gives success with no bytes instead of a wait.
    DWORD count = 5;
    EXPECT_EQ(serial.Read(received, sizeof(received), &count, nullptr, INFINITE), 0);
    EXPECT_EQ(count, 0u);
    CloseHandle(client);
}

// Operations on a closed object: code 6, the failure value and the diagnostic.
struct ClosedCase {
    const char* operation;
    // LONG serves as the common result type; the queries that return a DWORD are cast in their
    // rows.
    std::function<LONG(CSerial&)> call;
    LONG expected;
    const char* diagnostic;
};

// GoogleTest finds this overload through the type's namespace and prints the operation's name in
// place of the raw bytes of the structure.
void PrintTo(const ClosedCase& value, std::ostream* out) {
    *out << value.operation;
}

// Uses no virtual port: every case works on a fresh CSerial that was never opened.
class ClosedSerial : public testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedSerial, ReportsInvalidHandle) {
    const ClosedCase& c = GetParam();
    CSerial serial;
    EXPECT_EQ(c.call(serial), c.expected);
    // Checked for each row because the results of -1 and 0 do not carry the code.
    EXPECT_EQ(serial.lastError, ERROR_INVALID_HANDLE);
    EXPECT_EQ(serial.handle, nullptr);
    if (c.diagnostic != nullptr) {
        EXPECT_TRUE(DebugOutputContains(c.diagnostic)) << product_test::DebugOutput();
    }
}

// The modes 3 and 2 are out of range on purpose: the result is 6 and not E_INVALIDARG, so the
// handle is checked before the argument. The diagnostics differ in language and wording between
// operations, and each row expects its exact text.
const ClosedCase closedCases[] = {
    {"ConfigureLine", [](CSerial& s) { return s.ConfigureLine(9600, 8, 0, 0); }, 6, nullptr},
    {"SetEventCharacter", [](CSerial& s) { return s.SetEventCharacter('x', true); }, 6, nullptr},
    {"SetEventMask", [](CSerial& s) { return s.SetEventMask(EV_RXCHAR); }, 6,
     "Error: Dispositivo no disponible\n"},
    {"WaitForEvent", [](CSerial& s) { return s.WaitForEvent(nullptr, INFINITE); }, 6,
     "Error: Dispositivo no disponible\n"},
    {"SetFlowControl", [](CSerial& s) { return s.SetFlowControl(3); }, 6, nullptr},
    {"SetReadMode", [](CSerial& s) { return s.SetReadMode(2); }, 6, nullptr},
    {"QueryBaudRate", [](CSerial& s) { return s.QueryBaudRate(); }, -1,
     "Error: Dispositivo no abierto\n"},
    {"QueryDataBits", [](CSerial& s) { return s.QueryDataBits(); }, -1,
     "Error: Dispositivo no abierto\n"},
    {"QueryParity", [](CSerial& s) { return s.QueryParity(); }, -1,
     "E#5 - Dispositivo no abierto\n"},
    {"QueryStopBits", [](CSerial& s) { return s.QueryStopBits(); }, -1, "Device is not opened\n"},
    {"QueryFlowControl", [](CSerial& s) { return s.QueryFlowControl(); }, -1,
     "Device is not opened\n"},
    {"QueryEventMask", [](CSerial& s) { return static_cast<LONG>(s.QueryEventMask()); }, 0,
     "Error: Dispositivo no abierto\n"},
    {"QueryEventCharacter", [](CSerial& s) { return static_cast<LONG>(s.QueryEventCharacter()); },
     0, "Device is not opened\n"},
    {"Write",
     [](CSerial& s) {
         // Starts at 7 to show that a failed call still sets the count to 0. If it did not, the
         // lambda would return -100, which no row expects, and the case would fail.
         DWORD count = 7;
         LONG result = s.Write("ab", 2, &count, nullptr, INFINITE);
         return count == 0 ? result : -100;
     },
     6, "Device is not opened\n"},
    {"WriteText", [](CSerial& s) { return s.WriteText("ab", nullptr, nullptr, INFINITE); }, 6,
     "Device is not opened\n"},
    {"Read",
     [](CSerial& s) {
         char buffer[4];
         DWORD count = 7;
         LONG result = s.Read(buffer, sizeof(buffer), &count, nullptr, INFINITE);
         return count == 0 ? result : -100;
     },
     6, "Error: Dispositivo no abierto\n"},
    {"PurgeBuffers", [](CSerial& s) { return s.PurgeBuffers(); }, 6,
     "Error: Dispositivo no abierto\n"},
};

// The operation becomes part of the test name, so it must be unique within the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(EveryOperation, ClosedSerial, testing::ValuesIn(closedCases),
                         [](const testing::TestParamInfo<ClosedCase>& info) {
                             return std::string(info.param.operation);
                         });

TEST(ClosedSerialClose, ReturnsZero) {
    CSerial serial;
    // Set by hand to show that closing clears an old error. Unlike the operations above, ClosePort
    // does not treat a closed port as a failure.
    serial.lastError = 5;
    EXPECT_EQ(serial.ClosePort(), 0);
    EXPECT_EQ(serial.lastError, 0);
}

// The synchronous-only contract: silent for no overlapped request and INFINITE, one
// message for a time-out of 0, both for any other time-out.
struct SyncCase {
    const char* name;
    bool overlapped;
    DWORD timeout;
    // Expected debug breaks: one if there is an overlapped request or the time-out is not
    // INFINITE, and another if the time-out is neither INFINITE nor 0.
    int breaks;
};

void PrintTo(const SyncCase& value, std::ostream* out) {
    *out << value.name;
}

class SyncArguments : public testing::TestWithParam<SyncCase> {};

TEST_P(SyncArguments, BreakOnlyForWhatIsNotSupported) {
    const SyncCase& c = GetParam();
    // Counting and the dismisser must be in place before Read, which is the call that can break.
    // The dismisser stays alive until the test ends.
    product_test::CountDebugBreaks();
    product_test::MessageBoxDismisser dismisser(u"Serial library");
    CSerial serial;
    OVERLAPPED request{};
    char buffer[4];
    // The port is never opened: the arguments are checked even so, and the call then ends with the
    // invalid handle checked at the end.
    serial.Read(buffer, sizeof(buffer), nullptr, c.overlapped ? &request : nullptr, c.timeout);
    EXPECT_EQ(product_test::DebugBreakCount(), c.breaks);
    // One message for one or two breaks; the second text comes only with the second break. A
    // time-out of 500 gives 2 breaks and both texts, a time-out of 0 gives 1 break and this text
    // alone.
    EXPECT_EQ(product_test::DebugOutputCount("Overlapped I/O and time-outs are not supported, "
                                             "when overlapped I/O is disabled."),
              c.breaks > 0 ? 1 : 0);
    EXPECT_EQ(product_test::DebugOutputCount(
                  "Timeouts are not supported, when SERIAL_NO_CANCELIO is defined"),
              c.breaks > 1 ? 1 : 0);
    // The operation goes on as a synchronous one.
    EXPECT_EQ(serial.lastError, ERROR_INVALID_HANDLE);
}

// Each row differs from the supported one in a single argument, so a wrong count points to the
// check at fault.
const SyncCase syncCases[] = {
    {"Supported", false, INFINITE, 0},
    {"ZeroTimeout", false, 0, 1},
    {"FiniteTimeout", false, 500, 2},
    {"OverlappedRequest", true, INFINITE, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, SyncArguments, testing::ValuesIn(syncCases),
                         [](const testing::TestParamInfo<SyncCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(SyncArgumentsOfWriteText, AreCheckedTwice) {
    product_test::CountDebugBreaks();
    product_test::MessageBoxDismisser dismisser(u"Serial library");
    CSerial serial;
    serial.WriteText("a", nullptr, nullptr, 0);
    // A time-out of 0 costs one break per check, as the ZeroTimeout row shows for Read. Two breaks
    // therefore mean that one WriteText call passes the check twice.
    EXPECT_EQ(product_test::DebugBreakCount(), 2);
}

} // namespace
