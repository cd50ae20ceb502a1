// The pause before each try to reach a lost network peer again (a TCP source's server, a
// broker): 1 s, doubling to 30 s, so a peer that restarts is back within a second or two,
// and one that is down for long is not knocked at more than twice a minute.
#pragma once

#include <algorithm>
#include <chrono>

namespace platform::net {

class ReconnectPause {
public:
    static constexpr std::chrono::seconds First{1};
    static constexpr std::chrono::seconds Longest{30};

    // The pause before the next try; the one after it is twice as long, up to Longest.
    std::chrono::seconds Next() {
        const std::chrono::seconds pause = next_;
        next_ = std::min(next_ * 2, Longest);
        return pause;
    }

    // A connection that stayed up a while: its loss starts again with the first pause.
    void Reset() { next_ = First; }

private:
    std::chrono::seconds next_ = First;
};

} // namespace platform::net
