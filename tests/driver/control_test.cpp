// The serial control requests: buffer checks, results, defaults and queue sizes.
#include <cstring>

#include "port_fixture.h"

namespace driver_test {
namespace {

using ControlTest = PairedPortTest;

// Which buffer a request validates. A request marked None succeeds even when every pointer is
// null.
enum class Check { None, Input, Output };

// One request and its expected outcome. `size` is the smallest accepted length of the checked
// buffer, so one byte less must fail, and `bytesOut` is 0 for requests that return no data.
struct RequestRow {
    const char* name;
    DWORD code;
    Check check;
    DWORD size;     // of the checked buffer
    BOOL result;    // with good buffers
    DWORD bytesOut; // with good buffers
};

// Test names in the test list stay the same from build to build.
void PrintTo(const RequestRow& value, std::ostream* out) {
    *out << value.name;
}

// In the Output rows `size` and `bytesOut` are equal, since the request fills exactly one record.
// A new row is picked up by both table tests and needs a unique name, which becomes part of the
// test name.
constexpr RequestRow Rows[] = {
    {"SetBreakOn", IOCTL_SERIAL_SET_BREAK_ON, Check::None, 0, TRUE, 0},
    {"SetBreakOff", IOCTL_SERIAL_SET_BREAK_OFF, Check::None, 0, TRUE, 0},
    {"SetDtr", IOCTL_SERIAL_SET_DTR, Check::None, 0, TRUE, 0},
    {"ClrDtr", IOCTL_SERIAL_CLR_DTR, Check::None, 0, TRUE, 0},
    {"SetRts", IOCTL_SERIAL_SET_RTS, Check::None, 0, TRUE, 0},
    {"ClrRts", IOCTL_SERIAL_CLR_RTS, Check::None, 0, TRUE, 0},
    {"SetXoff", IOCTL_SERIAL_SET_XOFF, Check::None, 0, TRUE, 0},
    {"SetXon", IOCTL_SERIAL_SET_XON, Check::None, 0, TRUE, 0},
    {"GetWaitMask", IOCTL_SERIAL_GET_WAIT_MASK, Check::Output, 4, TRUE, 4},
    {"SetWaitMask", IOCTL_SERIAL_SET_WAIT_MASK, Check::Input, 4, TRUE, 0},
    {"GetCommStatus", IOCTL_SERIAL_GET_COMMSTATUS, Check::Output, 16, TRUE, 16},
    {"GetModemStatus", IOCTL_SERIAL_GET_MODEMSTATUS, Check::Output, 4, TRUE, 4},
    {"GetProperties", IOCTL_SERIAL_GET_PROPERTIES, Check::Output, 64, TRUE, 64},
    {"SetTimeouts", IOCTL_SERIAL_SET_TIMEOUTS, Check::Input, 20, TRUE, 0},
    {"GetTimeouts", IOCTL_SERIAL_GET_TIMEOUTS, Check::Output, 20, TRUE, 20},
    {"Purge", IOCTL_SERIAL_PURGE, Check::Input, 4, TRUE, 0},
    {"SetQueueSize", IOCTL_SERIAL_SET_QUEUE_SIZE, Check::Input, 8, TRUE, 0},
    {"ImmediateChar", IOCTL_SERIAL_IMMEDIATE_CHAR, Check::None, 0, TRUE, 0},
    {"GetDcb", IOCTL_SERIAL_GET_DCB, Check::Output, 28, TRUE, 28},
    {"SetDcb", IOCTL_SERIAL_SET_DCB, Check::Input, 28, TRUE, 0},
    {"EnableIr", IOCTL_SERIAL_ENABLE_IR, Check::None, 0, TRUE, 0},
    {"DisableIr", IOCTL_SERIAL_DISABLE_IR, Check::None, 0, TRUE, 0},
};

class RequestTableTest : public ControlTest, public testing::WithParamInterface<RequestRow> {
protected:
    // Input buffers hold a valid record for every request: the default queue sizes, the
    // default timeouts and DCB as read back, zero elsewhere.
    std::vector<BYTE> GoodInput(const RequestRow& row) {
        // 64 bytes cover the largest length passed with this buffer. Requests other than the queue
        // sizes get zeros, the timeouts and the DCB included.
        std::vector<BYTE> input(64, 0);
        if (row.code == IOCTL_SERIAL_SET_QUEUE_SIZE) {
            const SERIAL_QUEUE_SIZES sizes{512, 512};
            std::memcpy(input.data(), &sizes, sizeof(sizes));
        }
        return input;
    }
};

TEST_P(RequestTableTest, GoodBuffersGiveTheResultAndByteCount) {
    const RequestRow& row = GetParam();
    auto input = GoodInput(row);
    // One byte more than the largest record, so that output[row.bytesOut] below is still inside
    // the buffer for the 64-byte properties.
    std::vector<BYTE> output(65, 0xAA);
    DWORD count = ErrorMarker;
    SetLastError(ErrorMarker);
    // The checked buffer is given its exact minimum length and the other one a length of 0, which
    // shows that the request does not look at the length it has no use for.
    EXPECT_EQ(COM_IOControl(a_, row.code, input.data(), row.check == Check::Input ? row.size : 0,
                            output.data(), row.check == Check::Output ? row.size : 0, &count),
              row.result);
    // Success must not touch the last error, so the marker set before the call is still there.
    EXPECT_EQ(GetLastError(), ErrorMarker);
    // A request that returns no data leaves the caller's count alone instead of setting it to 0.
    EXPECT_EQ(count, row.bytesOut == 0 ? ErrorMarker : row.bytesOut);
    // Nothing is written past the size of the record.
    EXPECT_EQ(output[row.bytesOut], 0xAA);
}

TEST_P(RequestTableTest, MissingOrShortBuffersFailTheRowsThatCheckThem) {
    const RequestRow& row = GetParam();
    // These requests check nothing, so the only thing to show is that they succeed without any
    // buffer or count.
    if (row.check == Check::None) {
        EXPECT_TRUE(COM_IOControl(a_, row.code, nullptr, 0, nullptr, 0, nullptr));
        return;
    }
    auto input = GoodInput(row);
    std::vector<BYTE> output(64, 0xAA);
    DWORD count = ErrorMarker;
    struct Variant {
        const char* what;
        PBYTE input;
        DWORD inputLength;
        PBYTE output;
        DWORD outputLength;
        DWORD* count;
    };
    const DWORD size = row.size;
    // Each variant spoils one argument and keeps the rest good, so a failure can be put down to
    // that argument. The short buffers lack a single byte: 27 for the DCB, 15 for the status.
    // Output requests also insist on a count pointer; input requests are given a good one here.
    const std::vector<Variant> variants =
        row.check == Check::Input
            ? std::vector<Variant>{{"null input", nullptr, size, output.data(), 64, &count},
                                   {"short input", input.data(), size - 1, output.data(), 64,
                                    &count}}
            : std::vector<Variant>{
                  {"null output", input.data(), 64, nullptr, size, &count},
                  {"short output", input.data(), 64, output.data(), size - 1, &count},
                  {"null count", input.data(), 64, output.data(), size, nullptr}};
    for (const Variant& v : variants) {
        SetLastError(ErrorMarker);
        EXPECT_FALSE(
            COM_IOControl(a_, row.code, v.input, v.inputLength, v.output, v.outputLength, v.count))
            << v.what;
        // A refused request sets the last error but writes neither the count nor the output, so
        // callers see their own values unchanged.
        EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER}) << v.what;
        EXPECT_EQ(count, ErrorMarker) << v.what;
        EXPECT_EQ(output[0], 0xAA) << v.what;
    }
}

INSTANTIATE_TEST_SUITE_P(ControlRequests, RequestTableTest, testing::ValuesIn(Rows),
                         [](const testing::TestParamInfo<RequestRow>& info) {
                             return info.param.name;
                         });

TEST_F(ControlTest, UnknownCodesAreInvalidFunctionsAndChangeNothing) {
    // Unread bytes are placed in the receive buffer first, so the count at the end can show that
    // none of the unknown codes consumed or dropped them.
    ASSERT_EQ(WriteAll(b_, Pattern(5)), 5u);
    // Adding 4 gives the next function number after DisableIr, because the low two bits of a
    // control code hold the transfer method.
    for (DWORD code :
         {IOCTL_SERIAL_DISABLE_IR + 4, 0u, 0x1B0000u, 0x1B0001u, 0xFFFFFFFFu, 0x010303FEu}) {
        std::vector<BYTE> buffer(64, 0xAA);
        DWORD count = ErrorMarker;
        SetLastError(ErrorMarker);
        // The buffers are large and the count is present, so the failure can only come from the
        // code itself, with a different error from the one for bad buffers.
        EXPECT_FALSE(COM_IOControl(a_, code, buffer.data(), 64, buffer.data(), 64, &count)) << code;
        EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_FUNCTION}) << code;
        EXPECT_EQ(count, ErrorMarker);
        EXPECT_EQ(buffer[0], 0xAA);
    }
    EXPECT_EQ(RxCount(a_), 5u);
}

// This request fails like an unknown code but, unlike one, sets no error, so the caller finds
// whatever was there before.
TEST_F(ControlTest, ProcessEndedFailsWithTheLastErrorUnchanged) {
    SetLastError(ErrorMarker);
    EXPECT_FALSE(Control(a_, IOCTL_PSL_NOTIFY, nullptr, 0));
    EXPECT_EQ(GetLastError(), ErrorMarker);
}

TEST_F(ControlTest, DcbStartsAtTheDefaults) {
    DCB dcb;
    DWORD count = 0;
    ASSERT_TRUE(Control(a_, IOCTL_SERIAL_GET_DCB, nullptr, 0, &dcb, sizeof(dcb), &count));
    const BYTE expected[28] = {28, 0, 0, 0, 0x00, 0xC2, 0x01, 0x00, 0x81, 0,    0,    0, 0, 0,
                               0,  0, 0, 0, 8,    0,    0,    0x11, 0x13, 0x15, 0x04, 0, 0, 0};
    // The whole record is compared because checks on named fields would miss reserved bytes. The
    // baud rate bytes 00 C2 01 00 are 0x0001C200, the 115200 checked next.
    EXPECT_EQ(std::memcmp(&dcb, expected, 28), 0);
    EXPECT_EQ(dcb.BaudRate, 115200u);
}

TEST_F(ControlTest, DcbIsStoredAsGivenAndThePeerKeepsItsOwn) {
    BYTE record[28];
    for (int i = 0; i < 28; ++i) {
        // XOR with a constant keeps all 28 bytes different, so a swapped or lost byte shows. The
        // first byte becomes 0xF0 and not the real length 28, so the test also fails if the driver
        // begins to validate or correct the record.
        record[i] = static_cast<BYTE>(0xF0 ^ i);
    }
    ASSERT_TRUE(Control(a_, IOCTL_SERIAL_SET_DCB, record, sizeof(record)));
    BYTE back[28];
    DWORD count = 0;
    ASSERT_TRUE(Control(a_, IOCTL_SERIAL_GET_DCB, nullptr, 0, back, sizeof(back), &count));
    EXPECT_EQ(std::memcmp(back, record, 28), 0);
    DCB peer;
    ASSERT_TRUE(Control(b_, IOCTL_SERIAL_GET_DCB, nullptr, 0, &peer, sizeof(peer), &count));
    // The other end still has its starting baud rate: setting a DCB on one port is not carried
    // over to its peer.
    EXPECT_EQ(peer.BaudRate, 115200u);
}

TEST_F(ControlTest, TimeoutsStartAtTheDefaultsAndAreStoredUnchecked) {
    COMMTIMEOUTS timeouts;
    DWORD count = 0;
    ASSERT_TRUE(
        Control(a_, IOCTL_SERIAL_GET_TIMEOUTS, nullptr, 0, &timeouts, sizeof(timeouts), &count));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 0u);

    // Extreme and arbitrary values go in, and the comparison below expects the same bytes back:
    // nothing is clamped or rejected when the timeouts are set.
    const COMMTIMEOUTS odd{7, MAXDWORD, 0x12345678u, MAXDWORD, MAXDWORD};
    ASSERT_TRUE(SetTimeouts(a_, odd));
    ASSERT_TRUE(
        Control(a_, IOCTL_SERIAL_GET_TIMEOUTS, nullptr, 0, &timeouts, sizeof(timeouts), &count));
    EXPECT_EQ(std::memcmp(&timeouts, &odd, sizeof(odd)), 0);
}

TEST_F(ControlTest, PropertiesAreTheDefaults) {
    COMMPROP p;
    DWORD count = 0;
    // The queues are changed first so that the zeros expected for the queue fields below mean
    // something: the properties are fixed and do not follow the current sizes.
    ASSERT_TRUE(SetQueueSize(a_, 2048, 4096));
    ASSERT_TRUE(Control(a_, IOCTL_SERIAL_GET_PROPERTIES, nullptr, 0, &p, sizeof(p), &count));
    EXPECT_EQ(p.wPacketLength, 64);
    EXPECT_EQ(p.wPacketVersion, 1);
    EXPECT_EQ(p.dwServiceMask, 1u);
    EXPECT_EQ(p.dwReserved1, 0u);
    EXPECT_EQ(p.dwMaxTxQueue, 0u);
    EXPECT_EQ(p.dwMaxRxQueue, 0u);
    EXPECT_EQ(p.dwMaxBaud, 0x10000000u);
    EXPECT_EQ(p.dwProvSubType, 1u);
    EXPECT_EQ(p.dwProvCapabilities, 0x48u);
    EXPECT_EQ(p.dwSettableParams, 0x3Fu);
    EXPECT_EQ(p.dwSettableBaud, 0x10000000u);
    EXPECT_EQ(p.wSettableData, 0x000C);
    EXPECT_EQ(p.wSettableStopParity, 0x1F07);
    EXPECT_EQ(p.dwCurrentTxQueue, 0u);
    EXPECT_EQ(p.dwCurrentRxQueue, 0u);
    EXPECT_EQ(p.dwProvSpec1, 0u);
    EXPECT_EQ(p.dwProvSpec2, 0u);
    // The record's last four bytes, from offset 60 to 63, are read raw. Their OR is 0 only if all
    // four are 0.
    const BYTE* tail = reinterpret_cast<const BYTE*>(&p) + 60;
    EXPECT_EQ(tail[0] | tail[1] | tail[2] | tail[3], 0);
}

TEST_F(ControlTest, ModemStatusAndWaitMaskRoundTrip) {
    // Starting from the marker shows that the 0 expected below was written by the request and was
    // not there already.
    DWORD value = ErrorMarker;
    DWORD count = 0;
    ASSERT_TRUE(
        Control(a_, IOCTL_SERIAL_GET_MODEMSTATUS, nullptr, 0, &value, sizeof(value), &count));
    EXPECT_EQ(value, 0u);
    // The upper half of the mask is set as well, to show that bits are stored and returned without
    // filtering.
    ASSERT_TRUE(SetWaitMask(a_, 0xFFFF1234u));
    ASSERT_TRUE(Control(a_, IOCTL_SERIAL_GET_WAIT_MASK, nullptr, 0, &value, sizeof(value), &count));
    EXPECT_EQ(value, 0xFFFF1234u);
}

TEST_F(ControlTest, CommStatusReportsTheUnreadBytesAndNothingElse) {
    ASSERT_EQ(WriteAll(b_, Pattern(37)), 37u);
    SERIAL_DEV_STATUS status;
    // Filled with a non-zero pattern, so a field the request forgot to write would not read as 0.
    std::memset(&status, 0xAA, sizeof(status));
    DWORD count = 0;
    ASSERT_TRUE(
        Control(a_, IOCTL_SERIAL_GET_COMMSTATUS, nullptr, 0, &status, sizeof(status), &count));
    EXPECT_EQ(count, 16u);
    EXPECT_EQ(status.Errors, 0u);
    EXPECT_EQ(status.ComStat.cbInQue, 37u);
    EXPECT_EQ(status.ComStat.cbOutQue, 0u);
    DWORD flags;
    // The flags are bit-fields that share the first DWORD of the structure. Copying it out checks
    // them all at once, reserved bits included.
    std::memcpy(&flags, &status.ComStat, sizeof(flags));
    EXPECT_EQ(flags, 0u);
}

TEST_F(ControlTest, PurgeWithoutRxClearLeavesBufferedBytesReadable) {
    ASSERT_EQ(WriteAll(b_, Pattern(20)), 20u);
    // Every purge flag except PURGE_RXCLEAR is given, so the bytes that were already received must
    // survive the other three together.
    EXPECT_TRUE(Purge(a_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR));
    EXPECT_EQ(ReadSome(a_, 100), Pattern(20));
}

TEST_F(ControlTest, PurgeWithRxClearDiscardsTheUnreadBytes) {
    ASSERT_EQ(WriteAll(b_, Pattern(20)), 20u);
    EXPECT_TRUE(Purge(a_, PURGE_RXCLEAR));
    EXPECT_EQ(RxCount(a_), 0u);
    EXPECT_TRUE(ReadSome(a_, 100).empty());
}

TEST_F(ControlTest, PurgeWithRxClearWakesAPeerWriterWaitingForRoom) {
    // Fills the receive buffer of `a_` to the last byte: 512 of its own receive queue plus 512 of
    // the peer's transmit queue. The ten bytes that follow then have no room.
    ASSERT_EQ(WriteAll(b_, Pattern(1024)), 1024u);
    auto write = Start([this] { return WriteAll(b_, Pattern(10, 3)); });
    // The purge must wait until the writer is really blocked. If it ran earlier, the write would
    // just find room and nothing would have been woken.
    ASSERT_TRUE(Eventually([this] { return WriteBlocked(b_); }));
    ASSERT_TRUE(Purge(a_, PURGE_RXCLEAR));
    EXPECT_EQ(Finish(write).result, 10u);
    // Only the ten new bytes arrive, with a different pattern start from the 1024 that were
    // purged, so old data left behind would be noticed.
    EXPECT_EQ(ReadSome(a_, 100), Pattern(10, 3));
}

// Queue sizes: each side's receive buffer holds its receive queue plus the peer's
// transmit queue.
TEST_F(ControlTest, QueueSizesResizeBothBuffers) {
    // The receive queue of `a_` becomes 100 and its transmit queue 1024, while `b_` keeps 512 for
    // both. That gives 100 + 512 = 612 for `a_` and 512 + 1024 = 1536 for `b_`.
    EXPECT_TRUE(SetQueueSize(a_, 100, 1024));
    EXPECT_EQ(RxCapacity(a_), 100u + 512u);
    EXPECT_EQ(RxCapacity(b_), 512u + 1024u);
}

TEST_F(ControlTest, ShrinkingBelowTheUnreadBytesKeepsTheFirstOnes) {
    const auto bytes = Pattern(800);
    ASSERT_EQ(WriteAll(b_, bytes), 800u);
    EXPECT_TRUE(SetQueueSize(a_, 100, 512)); // 100 + 512 bytes
    EXPECT_EQ(RxCount(a_), 612u);
    // The oldest 612 bytes stay readable in order, and the last 188 of the 800 are dropped.
    EXPECT_EQ(ReadSome(a_, 1000), std::vector<BYTE>(bytes.begin(), bytes.begin() + 612));
}

// One change of queue sizes and the capacities it must leave. For a port without a partner
// `peerCapacity` is not looked at and stands at 0.
struct QueueSizeCase {
    const char* name;
    DWORD inQueue;
    DWORD outQueue;
    bool paired;
    BOOL result;
    DWORD ownCapacity;  // afterwards
    DWORD peerCapacity; // afterwards, when paired
};

// Test names in the test list stay the same from build to build.
void PrintTo(const QueueSizeCase& value, std::ostream* out) {
    *out << value.name;
}

// Built on the fixture without a ready pair, because each case decides for itself whether a second
// port is opened.
class QueueSizeTest : public PortTest, public testing::WithParamInterface<QueueSizeCase> {};

TEST_P(QueueSizeTest, ResizesOrLeavesThatSideUnchanged) {
    const QueueSizeCase& c = GetParam();
    const DWORD_PTR a = Open();
    const DWORD_PTR b = c.paired ? Open() : 0;
    SetLastError(ErrorMarker);
    EXPECT_EQ(SetQueueSize(a, c.inQueue, c.outQueue), c.result);
    // A refused size leaves the last error unchanged too, unlike a short buffer, which sets
    // ERROR_INVALID_PARAMETER. Only the return value tells the caller.
    EXPECT_EQ(GetLastError(), ErrorMarker);
    EXPECT_EQ(RxCapacity(a), c.ownCapacity);
    if (c.paired) {
        EXPECT_EQ(RxCapacity(b), c.peerCapacity);
    }
    // Both ends keep working at their capacities.
    if (c.paired) {
        // Writes exactly as much as fits: one byte more would make the writer wait for a reader,
        // and here both run on the same thread.
        EXPECT_EQ(WriteAll(b, Pattern(c.ownCapacity)), c.ownCapacity);
        EXPECT_EQ(ReadSome(a, c.ownCapacity), Pattern(c.ownCapacity));
    }
}

// A lone port has only its receive queue, so 0 would leave no buffer and is refused, while a
// paired one still has the peer's 512. Sums are 32-bit: 0xFFFFFF00 + 512 would wrap to 256, and
// 512 + 0xFFFFFFF0 to 496. In the last case only the peer's buffer is refused; the port's own
// still becomes 100 + 512 = 612 although the call returns FALSE.
INSTANTIATE_TEST_SUITE_P(
    QueueSizes, QueueSizeTest,
    testing::Values(
        QueueSizeCase{"Unchanged", 512, 512, true, TRUE, 1024, 1024},
        QueueSizeCase{"AloneTransmitQueueWaitsForAPartner", 512, 4096, false, TRUE, 512, 0},
        QueueSizeCase{"AloneReceiveQueue", 2000, 512, false, TRUE, 2000, 0},
        QueueSizeCase{"AloneEmptyReceiveBufferIsRefused", 0, 512, false, FALSE, 512, 0},
        QueueSizeCase{"PairedZeroReceiveQueueStillHasThePeersTransmitQueue", 0, 512, true, TRUE,
                      512, 1024},
        QueueSizeCase{"ReceiveSumThatWrapsIsRefused", 0xFFFFFF00u, 512, true, FALSE, 1024, 1024},
        QueueSizeCase{"TransmitSumThatWrapsIsRefusedAndTheReceiveSideStillChanges", 100,
                      0xFFFFFFF0u, true, FALSE, 612, 1024}),
    [](const testing::TestParamInfo<QueueSizeCase>& info) { return info.param.name; });

TEST_F(ControlTest, PairingWithAHugeTransmitQueueFailsInsteadOfWrapping) {
    // The peer has to go first: while paired, the huge transmit queue would be added to the peer's
    // receive queue and refused at once.
    ASSERT_TRUE(COM_Close(b_));
    ASSERT_TRUE(SetQueueSize(a_, 512, 0xFFFFFF00u)); // alone: only stored
    // The new port's buffer would need 512 + 0xFFFFFF00 bytes, which wraps to 256. Opening returns
    // 0 instead, and the checks below show that the first port stays alone with its own 512.
    EXPECT_EQ(COM_Open(device_, 0, 0), 0u);
    EXPECT_FALSE(HasPeer(a_));
    EXPECT_EQ(RxCapacity(a_), 512u);
}

} // namespace
} // namespace driver_test
