// The status board's lines for brokers: "mqtt.COMn" for a port published to one, and
// "input.COMn" for a built-in port that takes its input from one. Fields are name=value;
// a value with blanks, quotes or backslashes is quoted, with \" and \\ inside.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/mqtt/mqtt_url.h"

namespace platform::net {

std::string StatusValue(std::string_view value);

// "broker=HOST:PORT topic=TOPIC state=connected|connecting dropped=BYTES"
std::string PublishingStatus(const MqttUrl& url, bool connected, uint64_t droppedBytes);

// "device="mqtt HOST:PORT/TOPIC" state=open"
std::string InputOpenStatus(const MqttUrl& url);

// "device="mqtt HOST:PORT/TOPIC" state=waiting since=HH:MM:SS reason="..."" (local time)
std::string InputWaitingStatus(const MqttUrl& url, std::chrono::system_clock::time_point since,
                               const std::string& reason);

} // namespace platform::net
