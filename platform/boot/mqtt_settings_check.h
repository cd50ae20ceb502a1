// The broker settings are checked before the device comes up, so that a mistake in one is
// said at start rather than when a run first needs the broker.
#pragma once

#include <string>
#include <vector>

#include "kernel/host_settings.h"

namespace platform::boot {

// Every line that says why the MQTT settings (FORKLINE_MQTT, the mqtt:// entries of
// FORKLINE_PORTS, the password and CA files) forbid the start; none when they do not.
// A clear connection to another machine is allowed, with one warning line on standard
// error per entry.
std::vector<std::string> MqttRefusals(const HostSettings& settings);

} // namespace platform::boot
