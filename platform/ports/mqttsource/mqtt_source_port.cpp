#include "ports/mqttsource/mqtt_source_port.h"

#include <cstdio>

#include "ports/mqttsource/mqtt_source.h"
#include "ports/mqttsource/mqtt_source_spec.h"
#include "ports/netsource/net_source_port.h"

namespace platform::ports {

std::unique_ptr<SerialPort> OpenMqttPort(const std::string& entry, DWORD& error) {
    const size_t equals = entry.find('=');
    const std::string port = entry.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : entry.substr(equals + 1);
    std::string why;
    std::optional<net::MqttUrl> url = ParseMqttSource(value, why);
    if (!url) {
        fprintf(stderr, "forkline: %s: the MQTT source %s %s\n", port.c_str(), value.c_str(),
                why.c_str());
        error = ERROR_BAD_NETPATH;
        return nullptr;
    }
    std::unique_ptr<MqttSource> source = MqttSource::Open(port, *url, why);
    if (!source) {
        fprintf(stderr, "forkline: %s: cannot subscribe to %s: %s\n", port.c_str(),
                net::DescribeMqtt(*url).c_str(), why.c_str());
        error = ERROR_DEV_NOT_EXIST;
        return nullptr;
    }
    return std::make_unique<NetSourcePort>(std::move(source));
}

} // namespace platform::ports
