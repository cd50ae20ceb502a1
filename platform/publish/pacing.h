// How a published port's stream is paced on its way from the device to the programs and
// clients that read it, in one place, because the figures only make sense together.
//
// The program's relay writes each chunk into the port's device and waits a few milliseconds
// at most for room there (its OutputWriteTimeout); a reader that keeps up must therefore
// always make room sooner than that. The bridge reads the device at once when bytes come
// after a quiet spell, and at most once a GatherTime while they keep coming, taking all that
// gathered, so that a busy stream costs one wake-up a millisecond rather than one per write;
// the device holds the relay's slack, so at the line rate a gathering never makes the relay
// wait (a pty fed flat out is held to one slack a GatherTime, below what a pty delivers, so
// the relay never catches up with it and pauses). What the bridge reads goes to the port's
// consumers at the pace of the slowest one that keeps up: the program on the pty, by what
// its line can take (bytes written to a pty's master land in the line's queue shortly after,
// and count as still on their way for at most a LandingTime, so that a program that stopped
// reading is given no more than its backlog), and the TCP clients, by their queues. Where a
// consumer has no room and no readiness to wait for, it is asked again soon, then less and
// less often, down to once a RoomRecheck. A consumer that stops pacing is let go of the
// pace: the program after ProgramStallLimit without room (it then loses what it cannot
// take), a TCP client after SlowClientGrace behind (it is dropped once a whole queue
// behind). While the TCP clients set the pace, the program's line is waited for
// ProgramRoomWait at most each time, so the clients never wait long for it.
//
// The slack a reader that pauses comes back to is about SlackTime of the line rate in all:
// the relay gives each output a transmit queue of SlackTime of the input less a client's
// receive queue (ClientReceiveQueue, the driver's default), and the bridge, a client that
// keeps nothing, holds its share of the slack in the pty instead of its own receive queue
// (BridgeReceiveQueue): what a client's receive queue holds, but never more than SlackTime
// of the stream, and a FastStreamShare of a fast one (see BacklogBound).
#pragma once

#include <chrono>
#include <cstddef>

namespace platform::publish {

// The bridge reads the device at most this often while bytes keep coming.
constexpr std::chrono::milliseconds GatherTime{1};
// Bytes written to a pty's master count as on their way to the line's queue this long.
constexpr std::chrono::milliseconds LandingTime{1};
// A sink with no room and nothing to wait on is asked again at the latest this often.
constexpr std::chrono::milliseconds RoomRecheck{20};
// With network consumers, the program's line is waited for this long at most per delivery.
constexpr std::chrono::milliseconds ProgramRoomWait{20};
// A program without room for this long paces the stream no more (with network consumers).
constexpr std::chrono::milliseconds ProgramStallLimit{1000};
// A TCP client more than half its queue behind for this long paces the stream no more.
constexpr std::chrono::milliseconds SlowClientGrace{250};
// Bytes from a program to the device that the device does not take in this time are
// dropped. The bridge's one thread reads the device too, so this and a GatherTime together
// stay well below the relay's write time-out: a program that writes (the relay never reads
// what it sends) never costs the port its stream.
constexpr std::chrono::milliseconds BridgeWriteTimeout{1};

// The slack: see the paragraph above.
constexpr std::chrono::milliseconds SlackTime{2000};
constexpr size_t ClientReceiveQueue = 512;
constexpr size_t BridgeReceiveQueue = 16;
constexpr std::chrono::milliseconds FastStreamShare{250};

} // namespace platform::publish
