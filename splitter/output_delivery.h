// How a chunk reaches the outputs of a run: in order, every byte, each write bounded, so a
// client that stops reading never holds up the others; one that keeps reading but lags for
// a moment is waited for a little, now and then; what a client misses is reported.
#pragma once

#include <vector>

#include <windows.h>

#include "output_port.h"

// A write to an output waits at most this long for its client to make room.
const DWORD OutputWriteTimeout = 5;

// A client whose write ran out of time may hold the relay up for further writes, up to this
// long in all, so that a reader that was not scheduled for a moment loses nothing. The
// patience used is earned back at one millisecond in OutputPatienceShare: a client that
// keeps lagging has none left and is skipped.
const DWORD OutputPatience = 100;
const DWORD OutputPatienceShare = 10;

// A client that did not take its bytes in time is skipped, and misses what comes, for this
// long.
const DWORD OutputSkipTime = 100;

// A port whose client misses bytes says so in the debug output at most this often.
const DWORD MissReportInterval = 1000;

// What a run keeps for one output beside its record.
struct OutputDelivery {
    bool stalled;
    DWORD stalledAt;
    DWORD patience; // milliseconds left, as of patienceAt
    DWORD patienceAt;
    // Bytes the client missed since they were last reported, and when that was.
    DWORD missed;
    bool reportedOnce;
    DWORD reportedAt;
};

// One record per output, every client in good standing.
void StartDeliveries(std::vector<OutputDelivery>& deliveries, size_t outputCount);

// Writes the chunk to every output in order.
void DeliverChunk(std::vector<OutputPort>& outputs, std::vector<OutputDelivery>& deliveries,
                  const BYTE* bytes, DWORD count);

// One debug line per port whose client missed bytes, at most once a MissReportInterval.
void ReportMisses(const std::vector<OutputPort>& outputs, std::vector<OutputDelivery>& deliveries);
