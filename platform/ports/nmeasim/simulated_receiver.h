// A GPS receiver that drives slowly through the countryside: the fix of each second.
#pragma once

#include <chrono>
#include <string>

#include "ports/nmeasim/nmea_sentences.h"

namespace platform::ports {

class SimulatedReceiver {
public:
    // `elapsedSeconds` since the receiver got its first fix; `utc` is the wall clock time
    // the fix is stamped with.
    Fix FixAt(double elapsedSeconds, std::chrono::system_clock::time_point utc) const;

    // One second's output: GGA, RMC, GSA and the GSV group, in that order.
    std::string Burst(double elapsedSeconds, std::chrono::system_clock::time_point utc) const;
};

} // namespace platform::ports
