// How a long-lived TCP stream of the network ports is set up: a fixed kernel queue in the
// direction that matters, keep-alive probes that find a peer gone without a word, a limit
// on unacknowledged data, and no delay for the small writes of a sentence stream.
#pragma once

namespace platform::net {

enum class QueueDirection { Receive, Send };

struct StreamTuning {
    QueueDirection direction;
    // The kernel doubles the figure for its own bookkeeping.
    int queueBytes;
    // A peer that is gone without closing is found after about idle + probes x interval.
    int keepAliveIdleSeconds;
    int keepAliveIntervalSeconds;
    int keepAliveProbes;
    // Bytes written that the peer does not acknowledge within this time end the stream.
    unsigned unacknowledgedLimitMs;
};

// Each option is a refinement: a kernel that refuses one still gives a working stream.
void TuneStream(int fd, const StreamTuning& tuning);

} // namespace platform::net
