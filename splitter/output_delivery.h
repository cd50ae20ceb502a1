// How a chunk reaches the outputs of a run: in order, every byte, each write bounded, so a
// client that stops reading never holds up the others; one that has been keeping up but
// lags for a moment is waited for a little, now and then; one that reads steadily but slower
// than the input, so that every write waits a little, lags as well once those waits add up;
// what a client misses is reported.
#pragma once

#include <vector>

#include <windows.h>

#include "output_port.h"

// A write to an output waits at most this long for its client to make room. A client that
// keeps up makes room sooner: the host's bridge of a published port reads the port at least
// once a millisecond while bytes come (its GatherTime) and never blocks longer than that on
// the way (its BridgeWriteTimeout), so only a client that is behind runs a write out of time.
const DWORD OutputWriteTimeout = 5;

// When the write to a client that has kept up for OutputGoodStanding runs out of time, the
// relay may wait on for it, so that a reader that was not scheduled for a moment loses
// nothing: up to OutputPatience in all, shared by every output and earned back at one
// millisecond in OutputPatienceShare, so that lagging clients, however many, cost the others
// at most that share of the relay's time. A client that is slow or has stopped keeps
// missing bytes and never stands well long enough to use it. The patience is longer than a
// published port's wait for its program (ProgramRoomWait, 20 ms) and the bridge's slowest
// look for room (RoomRecheck, 20 ms), so a program on a pty that was only descheduled is
// waited for.
const DWORD OutputPatience = 100;
const DWORD OutputPatienceShare = 10;
const DWORD OutputGoodStanding = 1000;

// A client may keep the relay waiting, in writes that each end within their time-out, for
// as long as the input's line takes to bring the bytes it is given, and OutputWaitAllowance
// beyond that. One that keeps up with the line costs nothing, however fast the input runs
// (a pty fed flat out paces itself by its slowest client, and loses nothing); one that
// reads steadily but slower than the line would pace the relay, and with it the input and
// every other client, so it lags as one whose write ran out of time does. Writes that are
// waited on for longer draw on OutputPatience instead.
const DWORD OutputWaitAllowance = 100;

// A client that did not take its bytes in time is skipped, and misses what comes, for this
// long; then it gets one bounded write again. A published port's bridge holds the stream
// back for a consumer that paces it for a second at most (ProgramStallLimit) or a quarter
// (a TCP client's SlowClientGrace) before it lets it go; both fit in the two seconds of
// slack the output holds (OutputSlackMilliseconds), so at the line rate a paced stream
// never comes to a skip.
const DWORD OutputSkipTime = 100;

// A port whose client misses bytes says so in the debug output at most this often.
const DWORD MissReportInterval = 1000;

// What a run keeps for one output beside its record.
struct OutputDelivery {
    // Skipped since stalledAt; stalledOnce tells whether stalledAt means anything.
    bool stalled;
    bool stalledOnce;
    DWORD stalledAt;
    // How long the relay waited on the client beyond the line time of the bytes it took, in
    // milliseconds times the line's bytes per second; never below 0.
    ULONGLONG waitDebt;
    // Bytes the client missed since they were last reported, and when that was.
    DWORD missed;
    bool reportedOnce;
    DWORD reportedAt;
};

struct Deliveries {
    std::vector<OutputDelivery> outputs; // one per output, in the order of the outputs
    DWORD lineBytesPerSecond;            // the input's line rate
    DWORD patience;                      // milliseconds left, as of patienceAt
    DWORD patienceAt;
};

// One record per output, every client in good standing, all the patience there; the input
// runs at `inputBaudRate`.
void StartDeliveries(Deliveries& deliveries, size_t outputCount, DWORD inputBaudRate);

// Writes the chunk to every output in order.
void DeliverChunk(std::vector<OutputPort>& outputs, Deliveries& deliveries, const BYTE* bytes,
                  DWORD count);

// One debug line per port whose client missed bytes, at most once a MissReportInterval.
void ReportMisses(const std::vector<OutputPort>& outputs, Deliveries& deliveries);
