// The forkcom driver under a program of requests on one device with two openers: opens,
// closes, reads and writes of random sizes, and control requests with random codes (mostly
// the serial ones), buffers and lengths. A model of each opener's unread bytes checks that
// reads return what the peer wrote, in order, and that the driver's count never exceeds the
// buffer's capacity. Nothing may block: reads and writes run under time-outs that return at
// once, and a wait-on-mask is only sent when it fails its checks or has data already.
#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <windows.h>

#include "device_context.h"
#include "forkcom.h"
#include "fuzz_check.h"
#include "fuzz_environment.h"

namespace {

constexpr size_t MaximumOperations = 256;
constexpr DWORD MaximumTransfer = 4096;
constexpr DWORD MaximumQueueSize = 4096;
constexpr DWORD MaximumRequestBuffer = 80;
constexpr BYTE Guard = 0xA5;
// Planted as the last error and as the output count before a call, so that a value left alone can
// be told from one the driver wrote.
constexpr DWORD Marker = 0xdeadbeef;
constexpr DWORD_PTR NoContext = 0;

// The codes PickCode draws from. Control searches all but the last entry when it decides whether a
// code is known, so a new code has to go before that one.
constexpr std::array<DWORD, 25> KnownCodes = {
    IOCTL_SERIAL_SET_BREAK_ON,    IOCTL_SERIAL_SET_BREAK_OFF,  IOCTL_SERIAL_SET_DTR,
    IOCTL_SERIAL_CLR_DTR,         IOCTL_SERIAL_SET_RTS,        IOCTL_SERIAL_CLR_RTS,
    IOCTL_SERIAL_SET_XOFF,        IOCTL_SERIAL_SET_XON,        IOCTL_SERIAL_GET_WAIT_MASK,
    IOCTL_SERIAL_SET_WAIT_MASK,   IOCTL_SERIAL_WAIT_ON_MASK,   IOCTL_SERIAL_GET_COMMSTATUS,
    IOCTL_SERIAL_GET_MODEMSTATUS, IOCTL_SERIAL_GET_PROPERTIES, IOCTL_SERIAL_SET_TIMEOUTS,
    IOCTL_SERIAL_GET_TIMEOUTS,    IOCTL_SERIAL_PURGE,          IOCTL_SERIAL_SET_QUEUE_SIZE,
    IOCTL_SERIAL_IMMEDIATE_CHAR,  IOCTL_SERIAL_GET_DCB,        IOCTL_SERIAL_SET_DCB,
    IOCTL_SERIAL_ENABLE_IR,       IOCTL_SERIAL_DISABLE_IR,     IOCTL_PSL_NOTIFY,
    IOCTL_SERIAL_DISABLE_IR + 4, // the first code past the table
};

// One opener and what the model says it has still to read.
struct End {
    // NoContext marks the end as closed; the requests on an end test it first.
    DWORD_PTR context = NoContext;
    // Oldest byte first, like the driver's buffer: Write appends to the peer's queue and Read
    // erases from the front of its own.
    std::deque<BYTE> unread;
    // The mask last set through Control, kept to predict whether a wait-on-mask would block.
    DWORD waitMask = 0;
};

// A request buffer of a given length, null, or with guard bytes behind it.
class RequestBuffer {
public:
    // The pointer is null one time in eight, but a length is still drawn, so the driver also sees
    // null together with a nonzero length.
    RequestBuffer(FuzzedDataProvider& input, bool filled) {
        null_ = input.ConsumeIntegralInRange<int>(0, 7) == 0;
        length_ = input.ConsumeIntegralInRange<DWORD>(0, MaximumRequestBuffer);
        bytes_.assign(length_ + 8, Guard);
        if (filled) {
            // Fewer than length_ bytes come back when the input runs out; the rest of the buffer
            // then keeps the guard value.
            const std::vector<BYTE> content = input.ConsumeBytes<BYTE>(length_);
            std::copy(content.begin(), content.end(), bytes_.begin());
        }
    }

    PBYTE Data() { return null_ ? nullptr : bytes_.data(); }
    DWORD Length() const { return length_; }
    bool Holds(DWORD size) const { return !null_ && length_ >= size; }
    // Copied out bytewise, so the offset needs no alignment. The eight bytes behind length_ keep a
    // word at 0 or 4 inside the vector even when the length is 0.
    DWORD Word(size_t at) const {
        DWORD value = 0;
        memcpy(&value, bytes_.data() + at, sizeof value);
        return value;
    }
    void SetWord(size_t at, DWORD value) { memcpy(bytes_.data() + at, &value, sizeof value); }

    bool GuardsIntact() const {
        return std::all_of(bytes_.begin() + length_, bytes_.end(),
                           [](BYTE byte) { return byte == Guard; });
    }

private:
    bool null_ = false;
    DWORD length_ = 0;
    std::vector<BYTE> bytes_;
};

struct Counts {
    DWORD unread = 0;
    DWORD capacity = 0;
};

// Takes both numbers in one hold of the lock, so that they belong to the same moment. The handle
// has to be that of an open context.
Counts LookUnderLock(DWORD_PTR handle) {
    OpenContext* context = AsOpenContext(handle);
    EnterCriticalSection(&context->device->lock);
    const Counts counts{context->rxCount, context->rxCapacity};
    LeaveCriticalSection(&context->device->lock);
    return counts;
}

// Asks for the count through the public request, which CheckCounts then compares with the field
// read directly.
DWORD UnreadByCommStatus(DWORD_PTR context) {
    SERIAL_DEV_STATUS status{};
    DWORD produced = 0;
    FuzzCheck(COM_IOControl(context, IOCTL_SERIAL_GET_COMMSTATUS, nullptr, 0,
                            reinterpret_cast<PBYTE>(&status), sizeof status, &produced) == TRUE &&
                  produced == sizeof status,
              "IOCTL_SERIAL_GET_COMMSTATUS answers with 16 bytes");
    return status.ComStat.cbInQue;
}

// Sends requests to the real device and applies their expected effect to the model in ends_. After
// each step the two are compared, so a difference shows up at the request that caused it.
class DriverProgram {
public:
    // Both ends start open, so the first requests already have a peer on the other side.
    explicit DriverProgram(FuzzedDataProvider& input) : input_(input) {
        device_ = COM_Init(TEXT("Drivers\\forkcom3"), nullptr);
        FuzzCheck(device_ != 0, "COM_Init makes a device");
        Open(ends_[0]);
        Open(ends_[1]);
    }

    // Ends still open are not closed first, so that tearing down a device with live contexts is
    // exercised too.
    ~DriverProgram() {
        FuzzCheck(COM_Deinit(device_) == TRUE, "COM_Deinit succeeds with openers left");
    }

    // Each step draws an end and one of ten cases: reads, writes and control requests have two
    // each, the others one. It stops after 256 steps or when the input is used up.
    void Run() {
        for (size_t step = 0; step < MaximumOperations && input_.remaining_bytes() > 0; ++step) {
            End& end = ends_[input_.ConsumeBool() ? 1 : 0];
            // Set when the step may have changed a buffer's capacity. CheckCounts then cuts the
            // model to what still fits instead of demanding that nothing was lost.
            bool mayDropBytes = false;
            switch (input_.ConsumeIntegralInRange<int>(0, 9)) {
            case 0:
                Open(end);
                mayDropBytes = true;
                break;
            case 1:
                Close(end);
                mayDropBytes = true;
                break;
            case 2:
                // Closes and reopens without a check in between. If the end was closed already,
                // this is a plain open.
                Close(end);
                Open(end);
                mayDropBytes = true;
                break;
            case 3:
            case 4:
                Read(end);
                break;
            case 5:
            case 6:
                Write(end);
                break;
            case 7:
                CallWithoutContext();
                break;
            default:
                mayDropBytes = Control(end);
                break;
            }
            // Both ends are checked, because a request on one can change the buffer of the other.
            CheckCounts(ends_[0], mayDropBytes);
            CheckCounts(ends_[1], mayDropBytes);
        }
    }

private:
    // Compares addresses, so it has to be given an element of ends_ itself; a copy would always
    // yield the first end.
    End& PeerOf(End& end) { return &end == &ends_[0] ? ends_[1] : ends_[0]; }

    void Open(End& end) {
        // Taken before the call, since the expected result depends on the places free at that
        // time.
        const bool full = ends_[0].context != NoContext && ends_[1].context != NoContext;
        SetLastError(Marker);
        const DWORD_PTR context =
            COM_Open(device_, input_.ConsumeIntegral<DWORD>(), input_.ConsumeIntegral<DWORD>());
        if (full) {
            FuzzCheck(context == NoContext && GetLastError() == ERROR_NO_SYSTEM_RESOURCES,
                      "a third opener is refused with ERROR_NO_SYSTEM_RESOURCES");
            return;
        }
        FuzzCheck(context != NoContext, "a device with a free place opens");
        // When this end is taken, the new opener is the other one.
        End& opened = end.context == NoContext ? end : PeerOf(end);
        // A new opener starts with nothing to read and an empty wait mask.
        opened = End{context, {}, 0};
    }

    void Close(End& end) {
        if (end.context == NoContext) {
            return;
        }
        FuzzCheck(COM_Close(end.context) == TRUE, "COM_Close of an open context succeeds");
        // Overwritten in place, so PeerOf still finds the other end by address.
        end = End{};
        // What the closing side sent and the survivor has not read is discarded.
        PeerOf(end).unread.clear();
    }

    // Time-outs under which nothing waits: reads return what is there at once (either of the
    // two ways to ask for that), writes give up within a millisecond when the peer is full.
    void ReturnAtOnce(const End& end) {
        const bool intervalOnly = input_.ConsumeBool();
        // The fields are the read interval, multiplier and constant, then the write multiplier and
        // constant. ReadTimeout gives 0 both ways: a multiplier of MAXDWORD returns the constant
        // 0, and a multiplier of 0 takes the non-blocking branch. The write total is 0 * count + 1
        // = 1 ms, because a total of 0 would become INFINITE and hang on a full peer.
        const COMMTIMEOUTS timeouts{MAXDWORD, intervalOnly ? 0 : MAXDWORD, 0, 0, 1};
        FuzzCheck(COM_IOControl(end.context, IOCTL_SERIAL_SET_TIMEOUTS,
                                reinterpret_cast<PBYTE>(const_cast<COMMTIMEOUTS*>(&timeouts)),
                                sizeof timeouts, nullptr, 0, nullptr) == TRUE,
                  "IOCTL_SERIAL_SET_TIMEOUTS succeeds");
    }

    void Read(End& end) {
        if (end.context == NoContext) {
            return;
        }
        // Set again before each read, because a random IOCTL_SERIAL_SET_TIMEOUTS may have replaced
        // the time-outs since the last one.
        ReturnAtOnce(end);
        const DWORD count = input_.ConsumeIntegralInRange<DWORD>(0, MaximumTransfer);
        std::vector<BYTE> buffer(count + 8, Guard);
        const DWORD got = COM_Read(end.context, buffer.data(), count);
        // With 10 bytes unread, a count of 4 has to give 4 and a count of 50 has to give 10.
        const size_t expected = std::min<size_t>(count, end.unread.size());
        // Checked before got is used as a range over the model's queue, which holds no more than
        // the expected bytes.
        FuzzCheck(got == expected, "a read returns what is there, up to its count, at once");
        FuzzCheck(std::equal(buffer.begin(), buffer.begin() + got, end.unread.begin()),
                  "a read returns the bytes the peer wrote, in order");
        FuzzCheck(std::all_of(buffer.begin() + count, buffer.end(),
                              [](BYTE byte) { return byte == Guard; }),
                  "a read writes nothing past its count");
        end.unread.erase(end.unread.begin(), end.unread.begin() + got);
    }

    void Write(End& end) {
        if (end.context == NoContext) {
            return;
        }
        ReturnAtOnce(end);
        const DWORD count = input_.ConsumeIntegralInRange<DWORD>(0, MaximumTransfer);
        std::vector<BYTE> bytes = input_.ConsumeBytes<BYTE>(count);
        // The input may have run out early; the gap is filled with the low byte of count, so that
        // the write still has its full length.
        bytes.resize(count, static_cast<BYTE>(count));
        End& peer = PeerOf(end);
        // Measured before the write. Nothing else runs between the two calls, so the room is still
        // the same when the driver delivers.
        size_t room = 0;
        if (peer.context != NoContext) {
            const Counts counts = LookUnderLock(peer.context);
            room = counts.capacity - counts.unread;
        }
        const DWORD sent = COM_Write(end.context, bytes.data(), count);
        if (peer.context == NoContext) {
            FuzzCheck(sent == count, "a write without a peer takes everything");
            return;
        }
        // With 100 bytes free and a count of 300, the write delivers 100, waits a millisecond for
        // room that nobody makes, and reports 100. Only that first part enters the model.
        const size_t delivered = std::min<size_t>(count, room);
        FuzzCheck(sent == delivered, "a write reports the bytes it delivered before its deadline");
        peer.unread.insert(peer.unread.end(), bytes.begin(), bytes.begin() + delivered);
    }

    void CallWithoutContext() {
        BYTE byte = 0;
        SetLastError(Marker);
        FuzzCheck(COM_Read(NoContext, &byte, 1) == FailedTransfer &&
                      GetLastError() == ERROR_INVALID_HANDLE,
                  "a read without a context fails with ERROR_INVALID_HANDLE");
        // Planted again before each call, so that the error of the previous one cannot satisfy the
        // next check.
        SetLastError(Marker);
        FuzzCheck(COM_Write(NoContext, &byte, 1) == FailedTransfer &&
                      GetLastError() == ERROR_INVALID_HANDLE,
                  "a write without a context fails with ERROR_INVALID_HANDLE");
        SetLastError(Marker);
        FuzzCheck(COM_IOControl(NoContext, IOCTL_SERIAL_GET_DCB, nullptr, 0, nullptr, 0, nullptr) ==
                          FALSE &&
                      GetLastError() == ERROR_INVALID_HANDLE,
                  "a request without a context fails with ERROR_INVALID_HANDLE");
        // BeginTransfer tests the count before the handle and the buffer, so neither null is
        // reached.
        FuzzCheck(COM_Read(NoContext, nullptr, 0) == 0 && COM_Write(NoContext, nullptr, 0) == 0,
                  "a transfer of no bytes returns 0 before it looks at anything");
    }

    // One draw in eight is any 32-bit number, which may happen to be a code from the table.
    // Control therefore looks the code up instead of remembering how it was drawn.
    DWORD PickCode() {
        if (input_.ConsumeIntegralInRange<int>(0, 7) == 0) {
            return input_.ConsumeIntegral<DWORD>();
        }
        return KnownCodes[input_.ConsumeIntegralInRange<size_t>(0, KnownCodes.size() - 1)];
    }

    // Returns whether the request may have dropped unread bytes (a resize or a purge).
    bool Control(End& end) {
        if (end.context == NoContext) {
            return false;
        }
        const DWORD code = PickCode();
        RequestBuffer request(input_, true);
        RequestBuffer reply(input_, false);
        const bool withCount = input_.ConsumeIntegralInRange<int>(0, 7) != 0;
        // The model's version of the output check in WaitOnMask: room for a DWORD and somewhere to
        // put the count.
        const bool replyFits = reply.Holds(sizeof(DWORD)) && withCount;
        // WaitOnMask returns at once when the mask has EV_RXCHAR and bytes are unread, which the
        // model can tell beforehand. A request without a fitting output is still sent, because it
        // is refused before any wait.
        if (code == IOCTL_SERIAL_WAIT_ON_MASK && replyFits &&
            !((end.waitMask & EV_RXCHAR) != 0 && !end.unread.empty())) {
            return false; // it would wait for an event that nothing in this program sends
        }
        // The two words are the queue sizes. Left random they would mostly ask for huge buffers,
        // so each is redrawn from 0 to 4096; both being 0 stays possible.
        if (code == IOCTL_SERIAL_SET_QUEUE_SIZE && request.Holds(sizeof(SERIAL_QUEUE_SIZES))) {
            request.SetWord(0, input_.ConsumeIntegralInRange<DWORD>(0, MaximumQueueSize));
            request.SetWord(4, input_.ConsumeIntegralInRange<DWORD>(0, MaximumQueueSize));
        }
        DWORD produced = Marker;
        SetLastError(Marker);
        const BOOL ok =
            COM_IOControl(end.context, code, request.Data(), request.Length(), reply.Data(),
                          reply.Length(), withCount ? &produced : nullptr);
        // Fetched right after the call, before the checks below run anything that could change it.
        const DWORD error = GetLastError();
        FuzzCheck(request.GuardsIntact() && reply.GuardsIntact(),
                  "a request writes nothing past the buffers it was given");
        FuzzCheck(ok == TRUE || produced == Marker,
                  "a failed request leaves the output count alone");
        // The marker is accepted on success too, since the call may have had no count pointer and
        // then left it as planted.
        FuzzCheck(ok == FALSE || produced == Marker || produced <= reply.Length(),
                  "the output count fits the output buffer");
        // The search ends one short of the table, and not finding the code yields that same
        // position. The last entry thus counts as unknown, like a random code.
        const bool known =
            std::find(KnownCodes.begin(), KnownCodes.end() - 1, code) != KnownCodes.end() - 1;
        if (!known) {
            FuzzCheck(ok == FALSE && error == ERROR_INVALID_FUNCTION,
                      "an unknown request fails with ERROR_INVALID_FUNCTION");
        }
        if (code == IOCTL_PSL_NOTIFY) {
            FuzzCheck(ok == FALSE && error == Marker,
                      "IOCTL_PSL_NOTIFY fails and keeps the last error");
        }
        if (code == IOCTL_SERIAL_WAIT_ON_MASK && ok == TRUE) {
            FuzzCheck(reply.Word(0) == EV_RXCHAR && produced == sizeof(DWORD),
                      "a wait-on-mask with data already there reports EV_RXCHAR");
        }
        // The model follows the driver here, so that the next wait-on-mask is judged by the new
        // mask.
        if (code == IOCTL_SERIAL_SET_WAIT_MASK && request.Holds(sizeof(DWORD))) {
            FuzzCheck(ok == TRUE, "IOCTL_SERIAL_SET_WAIT_MASK takes any mask");
            end.waitMask = request.Word(0);
        }
        if (code == IOCTL_SERIAL_GET_COMMSTATUS && ok == TRUE) {
            SERIAL_DEV_STATUS status{};
            memcpy(&status, reply.Data(), sizeof status);
            FuzzCheck(status.ComStat.cbInQue == end.unread.size(),
                      "IOCTL_SERIAL_GET_COMMSTATUS reports the unread bytes");
        }
        // The model is emptied here and the step is not marked as dropping bytes, so CheckCounts
        // demands that the driver's buffer is exactly empty as well.
        if (code == IOCTL_SERIAL_PURGE && ok == TRUE && (request.Word(0) & PURGE_RXCLEAR) != 0) {
            end.unread.clear();
        }
        // Also true for a refused resize; the unread bytes then still fit, and the trim in
        // CheckCounts finds nothing to cut.
        return code == IOCTL_SERIAL_SET_QUEUE_SIZE;
    }

    // The driver's own count against the model. A resize or a change of peer may drop the
    // bytes beyond the new capacity, never others.
    void CheckCounts(End& end, bool mayDropBytes) {
        if (end.context == NoContext) {
            return;
        }
        const Counts counts = LookUnderLock(end.context);
        FuzzCheck(counts.unread <= counts.capacity, "the unread bytes fit the receive buffer");
        FuzzCheck(UnreadByCommStatus(end.context) == counts.unread,
                  "cbInQue is the driver's count of unread bytes");
        if (mayDropBytes) {
            // With 300 bytes in the model and a capacity of 200, the driver has to hold 200. The
            // model keeps its first 200, so later reads also prove that the tail was what went.
            FuzzCheck(counts.unread == std::min<size_t>(end.unread.size(), counts.capacity),
                      "a resize keeps the first unread bytes that fit");
            end.unread.resize(counts.unread);
        }
        FuzzCheck(counts.unread == end.unread.size(), "the driver holds the bytes written to it");
    }

    // Only a reference, so the provider has to outlive the program.
    FuzzedDataProvider& input_;
    DWORD_PTR device_ = 0;
    std::array<End, 2> ends_;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareFuzzEnvironment();
    return 0;
}

// Each input gets a device of its own. The program is declared after the provider it refers to and
// is therefore destroyed first, taking the device down before the next input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    DriverProgram program(input);
    program.Run();
    return 0;
}
