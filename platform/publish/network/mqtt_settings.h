// Which published ports are also published to an MQTT broker: FORKLINE_MQTT, a list of
// "COMn=mqtt://HOST[:PORT]/TOPIC" (mqtts:// for TLS) with n from 0 to 9. A publish topic is
// one topic: wildcards are for subscribers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/mqtt/mqtt_url.h"

namespace platform::publish {

struct MqttPortSetting {
    uint32_t index = 0;  // n of "COMn:"
    std::string entry;   // as the setting writes it, for messages
    std::string urlText; // the URL as written
    net::MqttUrl url;
};

// Entries that are malformed, name a port above 9, repeat one or have a URL that cannot be
// published to are left out, each with one line in `problems` that names the entry and why.
std::vector<MqttPortSetting> ParseMqttPorts(std::string_view setting,
                                            std::vector<std::string>& problems);

} // namespace platform::publish
