// The face of the MQTT module, libforkline_mqtt.so: the publishers of ports to brokers, with
// libmosquitto and OpenSSL behind them. The platform loads it only when FORKLINE_MQTT names
// a broker, so a program without one never pays for them. Plain C, so that the platform and
// the module meet on nothing but these calls; none of them throws.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct ForklineMqttPublisher;

struct ForklineMqttModule {
    uint32_t version;
    // Starts publishing the port `portName` ("COM5") to `url`, which the platform has
    // checked; null, with a line on standard error, when it cannot.
    ForklineMqttPublisher* (*open)(const char* portName, const char* url);
    // Never blocks.
    void (*deliver)(ForklineMqttPublisher* publisher, const uint8_t* bytes, size_t count);
    void (*endOfStream)(ForklineMqttPublisher* publisher);
    void (*close)(ForklineMqttPublisher* publisher);
};

typedef const ForklineMqttModule* (*ForklineMqttModuleEntry)(void);
}

namespace platform::publish {

constexpr uint32_t MqttModuleVersion = 1;
constexpr char MqttModuleFile[] = "libforkline_mqtt.so";
// The module's one exported name, a ForklineMqttModuleEntry.
constexpr char MqttModuleEntryName[] = "ForklineMqttModuleTable";

} // namespace platform::publish
