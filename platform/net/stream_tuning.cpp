/*
 * Applies a StreamTuning to an existing TCP socket, one option at a time, without looking at the
 * results, so a caller is not told when one is refused.
 */
#include "net/stream_tuning.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace platform::net {

void TuneStream(int fd, const StreamTuning& tuning) {
    int on = 1;
    int queue = tuning.queueBytes;
    int idle = tuning.keepAliveIdleSeconds;
    int interval = tuning.keepAliveIntervalSeconds;
    int probes = tuning.keepAliveProbes;
    unsigned unacknowledged = tuning.unacknowledgedLimitMs;
    // Only the queue of the chosen direction is given a size; the other one is left as it was.
    const int queueOption = tuning.direction == QueueDirection::Receive ? SO_RCVBUF : SO_SNDBUF;
    setsockopt(fd, SOL_SOCKET, queueOption, &queue, sizeof queue);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledged, sizeof unacknowledged);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace platform::net
