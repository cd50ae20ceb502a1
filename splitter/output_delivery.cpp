#include "output_delivery.h"

#include <stdio.h>

namespace {

const size_t ReportSize = 64;

// The patience earned back since it was last counted, up to the whole of it. Time short of
// a whole millisecond earned stays to count next time.
void EarnPatience(Deliveries& deliveries, DWORD now) {
    const DWORD earned = (now - deliveries.patienceAt) / OutputPatienceShare;
    if (deliveries.patience + earned >= OutputPatience) {
        deliveries.patience = OutputPatience;
        deliveries.patienceAt = now;
        return;
    }
    deliveries.patience += earned;
    deliveries.patienceAt += earned * OutputPatienceShare;
}

// Adds the time a write took to what the client kept the relay waiting, after forgiving one
// millisecond in every OutputPatienceShare since it was last counted; true while the total
// stays within the allowance. Time short of a whole millisecond forgiven stays to count.
bool WithinWaitAllowance(OutputDelivery& delivery, DWORD writeStarted, DWORD now) {
    const DWORD forgiven = (now - delivery.waitedAt) / OutputPatienceShare;
    if (forgiven >= delivery.waited) {
        delivery.waited = 0;
        delivery.waitedAt = now;
    } else {
        delivery.waited -= forgiven;
        delivery.waitedAt += forgiven * OutputPatienceShare;
    }
    delivery.waited += now - writeStarted;
    return delivery.waited <= OutputWaitAllowance;
}

// Whether the write that ran out of time may wait once more.
bool WaitOnceMore(Deliveries& deliveries, const OutputDelivery& delivery) {
    const DWORD now = GetTickCount();
    if (delivery.stalledOnce && now - delivery.stalledAt < OutputGoodStanding) {
        return false;
    }
    EarnPatience(deliveries, now);
    if (deliveries.patience < OutputWriteTimeout) {
        return false;
    }
    deliveries.patience -= OutputWriteTimeout;
    return true;
}

// True when the client took every byte; `delivered` tells how many it took.
bool WriteAll(OutputPort& output, Deliveries& deliveries, const OutputDelivery& delivery,
              const BYTE* bytes, DWORD count, DWORD& delivered) {
    delivered = 0;
    for (;;) {
        DWORD written = 0;
        if (output.serial.Write(bytes + delivered, count - delivered, &written, nullptr,
                                INFINITE) != 0) {
            return false;
        }
        delivered += written;
        if (delivered == count) {
            return true;
        }
        if (!WaitOnceMore(deliveries, delivery)) {
            return false;
        }
    }
}

} // namespace

void StartDeliveries(Deliveries& deliveries, size_t outputCount) {
    const DWORD now = GetTickCount();
    OutputDelivery fresh{};
    fresh.waitedAt = now;
    deliveries.outputs.assign(outputCount, fresh);
    deliveries.patience = OutputPatience;
    deliveries.patienceAt = now;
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
        const bool whole = WriteAll(outputs[i], deliveries, delivery, bytes, count, delivered);
        const DWORD now = GetTickCount();
        if (!WithinWaitAllowance(delivery, started, now) || !whole) {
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
