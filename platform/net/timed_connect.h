// A TCP connection made within a time limit, so a host that never answers cannot hold the
// caller longer than that.
#pragma once

#include <chrono>
#include <string>

#include "net/endpoint.h"
#include "net/socket_address.h"
#include "net/unique_fd.h"

namespace platform::net {

// Tries the endpoint's addresses in turn until one accepts or `limit` has passed. The
// socket comes back non-blocking and close-on-exec; invalid with `failure` set
// ("Connection refused"; ETIMEDOUT as "no answer within 5 s"; the resolver's words) when
// none accepted. A readable `abortFd` (when not -1) ends the attempt at once, with
// ECANCELED.
UniqueFd ConnectWithin(const Endpoint& endpoint, std::chrono::milliseconds limit,
                       SocketFailure& failure, int abortFd = -1);

} // namespace platform::net
