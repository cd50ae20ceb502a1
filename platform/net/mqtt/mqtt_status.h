// The status board's line "mqtt.COMn" of a port published to a broker. (An input from a
// broker has the "input.COMn" line that every built-in port has.)
#pragma once

#include <cstdint>
#include <string>

#include "net/mqtt/mqtt_url.h"

namespace platform::net {

// "broker=HOST:PORT topic=TOPIC state=connected|connecting dropped=BYTES"
std::string PublishingStatus(const MqttUrl& url, bool connected, uint64_t droppedBytes);

} // namespace platform::net
