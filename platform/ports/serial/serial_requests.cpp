/*
 * Turns a control code with raw byte buffers into a typed call on the port, and the port's
 * PortResult into the BOOL plus last-error convention. Line requests are split off first; the
 * other codes go through a switch that picks the record type for each. AnswerWith serves requests
 * that return a record and TakeFrom those that bring one, and both check the buffer before the
 * port is called. A request with a missing or short buffer therefore fails with
 * ERROR_INVALID_PARAMETER and leaves the port untouched.
 */
#include "ports/serial/serial_requests.h"

#include <cstring>

#include <devmgr.h>

#include "ports/serial/line_requests.h"

namespace platform::ports {
namespace {

// Borrows the caller's pointers for the length of one dispatch and owns none of them. Input and
// Output check nothing themselves, so HasInput or HasOutput must have returned true for the same
// size first.
class Request {
public:
    Request(const BYTE* input, DWORD inputSize, BYTE* output, DWORD outputSize, DWORD* outputCount)
        : input_(input), inputSize_(inputSize), output_(output), outputSize_(outputSize),
          outputCount_(outputCount) {}

    bool HasInput(DWORD size) const { return input_ != nullptr && inputSize_ >= size; }
    // The count pointer is required as well, because Output writes through it unconditionally.
    bool HasOutput(DWORD size) const {
        return output_ != nullptr && outputCount_ != nullptr && outputSize_ >= size;
    }

    template <typename Record> Record Input() const {
        // Copied rather than cast, since a byte buffer need not be aligned for Record. A longer
        // input is accepted and its tail ignored: 8 bytes given for a DWORD request yield the
        // first 4.
        Record record{};
        memcpy(&record, input_, sizeof record);
        return record;
    }

    template <typename Record> void Output(const Record& record) const {
        memcpy(output_, &record, sizeof record);
        *outputCount_ = sizeof record;
    }

private:
    const BYTE* input_;
    DWORD inputSize_;
    BYTE* output_;
    DWORD outputSize_;
    DWORD* outputCount_;
};

// The last-error code is written only on failure; a success leaves the thread's earlier value in
// place.
BOOL Finish(const PortResult& result) {
    if (!result.ok) {
        SetLastError(result.error);
        return FALSE;
    }
    return TRUE;
}

BOOL InvalidParameter() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// A request whose answer is one record: ask the port, copy the record out on success.
template <typename Record, typename Ask> BOOL AnswerWith(const Request& request, Ask ask) {
    // Checked before asking, so that the port does no work for an answer that could not be
    // delivered.
    if (!request.HasOutput(sizeof(Record))) {
        return InvalidParameter();
    }
    // Zeroed, so fields the port does not fill reach the caller as 0. On failure neither the
    // caller's buffer nor its count is written.
    Record record{};
    PortResult result = ask(record);
    if (result.ok) {
        request.Output(record);
    }
    return Finish(result);
}

// A request that hands one record to the port.
template <typename Record, typename Give> BOOL TakeFrom(const Request& request, Give give) {
    if (!request.HasInput(sizeof(Record))) {
        return InvalidParameter();
    }
    return Finish(give(request.template Input<Record>()));
}

} // namespace

BOOL DispatchSerialRequest(SerialPort& port, DWORD code, const BYTE* input, DWORD inputSize,
                           BYTE* output, DWORD outputSize, DWORD* outputCount) {
    Request request(input, inputSize, output, outputSize, outputCount);
    // Must come before the switch, which has no cases for line requests and would refuse them as
    // unknown. They carry no record, so no buffer is checked.
    if (IsLineRequest(code)) {
        return Finish(port.ControlLine(code));
    }
    switch (code) {
    case IOCTL_SERIAL_GET_WAIT_MASK:
        return AnswerWith<DWORD>(request, [&](DWORD& mask) { return port.GetWaitMask(mask); });
    case IOCTL_SERIAL_SET_WAIT_MASK:
        return TakeFrom<DWORD>(request, [&](DWORD mask) { return port.SetWaitMask(mask); });
    case IOCTL_SERIAL_WAIT_ON_MASK:
        return AnswerWith<DWORD>(request, [&](DWORD& events) { return port.WaitOnMask(events); });
    case IOCTL_SERIAL_GET_COMMSTATUS:
        return AnswerWith<SERIAL_DEV_STATUS>(
            request, [&](SERIAL_DEV_STATUS& status) { return port.GetStatus(status); });
    case IOCTL_SERIAL_GET_MODEMSTATUS:
        return AnswerWith<DWORD>(request,
                                 [&](DWORD& status) { return port.GetModemStatus(status); });
    case IOCTL_SERIAL_GET_PROPERTIES:
        return AnswerWith<COMMPROP>(
            request, [&](COMMPROP& properties) { return port.GetProperties(properties); });
    case IOCTL_SERIAL_SET_TIMEOUTS:
        return TakeFrom<COMMTIMEOUTS>(
            request, [&](const COMMTIMEOUTS& timeouts) { return port.SetTimeouts(timeouts); });
    case IOCTL_SERIAL_GET_TIMEOUTS:
        return AnswerWith<COMMTIMEOUTS>(
            request, [&](COMMTIMEOUTS& timeouts) { return port.GetTimeouts(timeouts); });
    case IOCTL_SERIAL_PURGE:
        return TakeFrom<DWORD>(request, [&](DWORD flags) { return port.Purge(flags); });
    case IOCTL_SERIAL_SET_QUEUE_SIZE:
        return TakeFrom<SERIAL_QUEUE_SIZES>(request, [&](const SERIAL_QUEUE_SIZES& sizes) {
            return port.SetQueueSize(sizes.cbInQueue, sizes.cbOutQueue);
        });
    case IOCTL_SERIAL_IMMEDIATE_CHAR: {
        // The single byte is passed on as a span over the caller's own buffer, which is why the
        // check stands here instead of in TakeFrom.
        if (!request.HasInput(1)) {
            return InvalidParameter();
        }
        PortResult result = port.Write(std::span<const BYTE>(input, 1));
        return Finish(result);
    }
    case IOCTL_SERIAL_GET_DCB:
        return AnswerWith<DCB>(request, [&](DCB& dcb) { return port.GetState(dcb); });
    case IOCTL_SERIAL_SET_DCB:
        return TakeFrom<DCB>(request, [&](const DCB& dcb) { return port.SetState(dcb); });
    // DeviceConnection::Interrupt sends this code with null buffers, so none may be demanded here.
    case IOCTL_PSL_NOTIFY:
        // The opener's process ended: nothing of it may stay blocked in the port.
        port.AbortAll();
        return TRUE;
    default:
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
}

} // namespace platform::ports
