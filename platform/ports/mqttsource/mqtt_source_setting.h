// A built-in port whose input is an MQTT subscription, as FORKLINE_PORTS names it:
// "COM2=mqtt://HOST[:PORT]/TOPIC" (mqtts:// for TLS), where the topic may hold wildcards
// ("fleet/+/nmea"). Any value written as a URL is taken for one, so that another scheme is
// refused rather than looked for as a device path.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/mqtt/mqtt_url.h"

namespace platform::ports {

bool NamesMqttSource(std::string_view value);

std::optional<net::MqttUrl> ParseMqttSource(std::string_view value, std::string& why);

// How the input list names it: "mqtt 192.168.1.5/fleet/+/nmea".
std::string DescribeMqttSource(const net::MqttUrl& url);

struct MqttSourceSetting {
    std::string entry; // as the setting writes it
    net::MqttUrl url;
};

// The MQTT entries of FORKLINE_PORTS; every one that cannot be used (a bad URL, a port
// other than COM1 to COM9) adds a line to `problems` naming it and why.
std::vector<MqttSourceSetting> MqttSourcesOf(std::string_view portsSetting,
                                             std::vector<std::string>& problems);

} // namespace platform::ports
