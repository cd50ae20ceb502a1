#include "output_delivery.h"

#include <stdio.h>

namespace {

const size_t ReportSize = 64;

// The patience earned back since it was last counted, up to the whole of it. Time short of
// a whole millisecond earned stays to count next time.
void EarnPatience(OutputDelivery& delivery, DWORD now) {
    const DWORD earned = (now - delivery.patienceAt) / OutputPatienceShare;
    if (delivery.patience + earned >= OutputPatience) {
        delivery.patience = OutputPatience;
        delivery.patienceAt = now;
        return;
    }
    delivery.patience += earned;
    delivery.patienceAt += earned * OutputPatienceShare;
}

// True when the client took every byte; `delivered` tells how many it took.
bool WriteAll(OutputPort& output, OutputDelivery& delivery, const BYTE* bytes, DWORD count,
              DWORD& delivered) {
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
        // The write ran out of time: wait once more only while patience is left.
        EarnPatience(delivery, GetTickCount());
        if (delivery.patience < OutputWriteTimeout) {
            return false;
        }
        delivery.patience -= OutputWriteTimeout;
    }
}

} // namespace

void StartDeliveries(std::vector<OutputDelivery>& deliveries, size_t outputCount) {
    OutputDelivery fresh{};
    fresh.patience = OutputPatience;
    fresh.patienceAt = GetTickCount();
    deliveries.assign(outputCount, fresh);
}

void DeliverChunk(std::vector<OutputPort>& outputs, std::vector<OutputDelivery>& deliveries,
                  const BYTE* bytes, DWORD count) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        OutputDelivery& delivery = deliveries[i];
        if (delivery.stalled) {
            if (GetTickCount() - delivery.stalledAt < OutputSkipTime) {
                delivery.missed += count;
                continue;
            }
            delivery.stalled = false;
        }
        DWORD delivered = 0;
        if (!WriteAll(outputs[i], delivery, bytes, count, delivered)) {
            delivery.stalled = true;
            delivery.stalledAt = GetTickCount();
            delivery.missed += count - delivered;
        }
    }
}

void ReportMisses(const std::vector<OutputPort>& outputs, std::vector<OutputDelivery>& deliveries) {
    DWORD now = 0;
    bool haveNow = false;
    for (size_t i = 0; i < outputs.size(); ++i) {
        OutputDelivery& delivery = deliveries[i];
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
