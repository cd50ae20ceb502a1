#include "output_delivery.h"

#include <stdio.h>

namespace {

const size_t ReportSize = 64;

// The patience earned back since it was last counted, up to the whole of it. Time short of
// a whole millisecond earned stays to count next time.
void EarnPatience(Deliveries& deliveries, DWORD now) {
    // With a share of 10, 57 ms earn 5 and patienceAt moves on by 50, leaving 7 ms to count.
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps.
    const DWORD earned = (now - deliveries.patienceAt) / OutputPatienceShare;
    if (deliveries.patience + earned >= OutputPatience) {
        deliveries.patience = OutputPatience;
        deliveries.patienceAt = now;
        return;
    }
    deliveries.patience += earned;
    deliveries.patienceAt += earned * OutputPatienceShare;
}

// Adds the time a write within its own time-out took, less the line time of its bytes, to
// what the client kept the relay waiting; true while that stays within the allowance.
bool WithinWaitAllowance(OutputDelivery& delivery, DWORD lineBytesPerSecond, DWORD took,
                         DWORD bytes) {
    const ULONGLONG waited = static_cast<ULONGLONG>(took) * lineBytesPerSecond;
    const ULONGLONG lineTime = static_cast<ULONGLONG>(bytes) * 1000;
    const ULONGLONG debt = delivery.waitDebt + waited;
    delivery.waitDebt = debt > lineTime ? debt - lineTime : 0;
    return delivery.waitDebt <= static_cast<ULONGLONG>(OutputWaitAllowance) * lineBytesPerSecond;
}

// Whether the write that ran out of time may wait once more.
bool WaitOnceMore(Deliveries& deliveries, const OutputDelivery& delivery) {
    const DWORD now = GetTickCount();
    // A client that stalled within the last second gets no extra wait, so it cannot drain the
    // patience the others share.
    if (delivery.stalledOnce && now - delivery.stalledAt < OutputGoodStanding) {
        return false;
    }
    EarnPatience(deliveries, now);
    if (deliveries.patience < OutputWriteTimeout) {
        return false;
    }
    // The whole time-out is charged before the wait; a full 100 ms covers 20 repeats, plus what is
    // earned meanwhile.
    deliveries.patience -= OutputWriteTimeout;
    return true;
}

// How a write to a client ended.
enum class WriteOutcome {
    Taken,       // every byte, within the write's own time-out
    TakenLate,   // every byte, once the relay had waited on for the client
    NotAllTaken, // the client did not make room in time
};

// Writes the chunk to one client; `delivered` tells how many bytes it took.
WriteOutcome WriteAll(OutputPort& output, Deliveries& deliveries, const OutputDelivery& delivery,
                      const BYTE* bytes, DWORD count, DWORD& delivered) {
    delivered = 0;
    for (bool first = true;; first = false) {
        DWORD written = 0;
        if (output.serial.Write(bytes + delivered, count - delivered, &written, nullptr,
                                INFINITE) != 0) {
            return WriteOutcome::NotAllTaken;
        }
        delivered += written;
        if (delivered == count) {
            return first ? WriteOutcome::Taken : WriteOutcome::TakenLate;
        }
        if (!WaitOnceMore(deliveries, delivery)) {
            return WriteOutcome::NotAllTaken;
        }
    }
}

} // namespace

void StartDeliveries(Deliveries& deliveries, size_t outputCount, DWORD inputBaudRate) {
    deliveries.outputs.assign(outputCount, OutputDelivery{});
    // 10 bits a byte with 8 data bits, no parity and one stop bit.
    deliveries.lineBytesPerSecond = inputBaudRate / 10 > 0 ? inputBaudRate / 10 : 1;
    deliveries.patience = OutputPatience;
    deliveries.patienceAt = GetTickCount();
}

void DeliverChunk(std::vector<OutputPort>& outputs, Deliveries& deliveries, const BYTE* bytes,
                  DWORD count) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        OutputDelivery& delivery = deliveries.outputs[i];
        if (delivery.stalled) {
            if (GetTickCount() - delivery.stalledAt < OutputSkipTime) {
                delivery.missed += count;
                continue;
            }
            delivery.stalled = false;
        }
        DWORD delivered = 0;
        const DWORD started = GetTickCount();
        const WriteOutcome outcome =
            WriteAll(outputs[i], deliveries, delivery, bytes, count, delivered);
        const DWORD now = GetTickCount();
        // A write that was waited on for longer drew on the shared patience instead.
        const bool lags =
            outcome == WriteOutcome::NotAllTaken ||
            (outcome == WriteOutcome::Taken &&
             !WithinWaitAllowance(delivery, deliveries.lineBytesPerSecond, now - started, count));
        if (lags) {
            // Skipped now, it starts afresh when it gets a write again.
            delivery.waitDebt = 0;
            delivery.stalled = true;
            delivery.stalledOnce = true;
            delivery.stalledAt = now;
            delivery.missed += count - delivered;
        }
    }
}

void ReportMisses(const std::vector<OutputPort>& outputs, Deliveries& deliveries) {
    DWORD now = 0;
    bool haveNow = false;
    for (size_t i = 0; i < outputs.size(); ++i) {
        OutputDelivery& delivery = deliveries.outputs[i];
        if (delivery.missed == 0) {
            continue;
        }
        if (!haveNow) {
            now = GetTickCount();
            haveNow = true;
        }
        // The count is kept and goes on growing, so the next line reports the sum.
        if (delivery.reportedOnce && now - delivery.reportedAt < MissReportInterval) {
            continue;
        }
        WCHAR line[ReportSize];
        swprintf(line, ReportSize, TEXT("COM%d: the client missed %u bytes\n"),
                 outputs[i].portNumber, delivery.missed);
        OutputDebugStringW(line);
        delivery.missed = 0;
        delivery.reportedOnce = true;
        delivery.reportedAt = now;
    }
}
