// A broker and a topic as the host settings write them: "mqtt://HOST[:PORT]/TOPIC", or
// "mqtts://..." for TLS, with the options "?qos=1" and "?client_id=NAME" ("&" between
// them). The topic is the rest of the path, "%XX" for a byte the setting cannot hold as it
// is (a comma, a "?"). Credentials never go in the URL: an environment is no place for a
// password. Only the text is read here; the broker is looked up when a connection is made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/endpoint.h"

namespace platform::net {

enum class TopicUse {
    Publish,   // one topic: no wildcards
    Subscribe, // a filter: "+" for one whole level, "#" for the rest
};

struct MqttUrl {
    bool tls = false;
    Endpoint broker; // the port is 1883, or 8883 for TLS, when the URL gives none
    std::string topic;
    int qos = 0;          // 0 (at most once) or 1 (at least once)
    std::string clientId; // empty: the program's own
};

constexpr uint16_t MqttPort = 1883;
constexpr uint16_t MqttTlsPort = 8883;

// True when the value is written as a URL ("SCHEME://..."), whatever its scheme.
bool IsUrl(std::string_view value);

// On failure `why` says what is wrong, in words that fit after the entry ("has no topic").
std::optional<MqttUrl> ParseMqttUrl(std::string_view text, TopicUse use, std::string& why);

// "mqtt 192.168.1.5:1883/fleet/+/nmea" ("mqtts ..." over TLS); without the port, as the
// input list names a port: "mqtt 192.168.1.5/fleet/+/nmea".
std::string DescribeMqtt(const MqttUrl& url, bool withPort = true);

// The text with the user and password that a URL may hold by mistake left out
// ("mqtt://...@host/gps"), so that a line that quotes it never shows them.
std::string WithoutCredentials(std::string_view text);

// A broker on this machine, where a clear connection is seen by nobody else.
bool IsLoopbackHost(const std::string& host);

} // namespace platform::net
