// The published ports' brokers for the program's whole life: a publisher for each
// FORKLINE_MQTT entry, made at the program's start by the MQTT module, which is loaded only
// then (see mqtt_module_api.h), and closed at its end. Each is one more consumer of its
// port's stream, fed while the port is part of a run; like a UDP destination it never
// paces the stream and always wants it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

#include "publish/stream_sink.h"

struct ForklineMqttModule;

namespace platform::publish {

class MqttPorts {
public:
    // `setting` was checked when the device came up (a mistake refuses the start). A
    // module that cannot be loaded, or a publisher it cannot make, is said on standard
    // error; the rest of the program runs as without it.
    explicit MqttPorts(std::string_view setting);
    // Stops every publisher.
    ~MqttPorts();
    MqttPorts(const MqttPorts&) = delete;
    MqttPorts& operator=(const MqttPorts&) = delete;

    // Null for a port that is published to no broker.
    StreamSink* For(uint32_t index) const;

private:
    std::map<uint32_t, std::unique_ptr<StreamSink>> publishers_;
};

} // namespace platform::publish
