/*
 * Builds one line of key=value fields in a fixed order, with the endpoint and the topic passed
 * through StatusValue before they are joined in.
 */
#include "net/mqtt/mqtt_status.h"

#include "kernel/status_value.h"

namespace platform::net {

std::string PublishingStatus(const MqttUrl& url, bool connected, uint64_t droppedBytes) {
    using kernel::StatusValue;
    return "broker=" + StatusValue(FormatEndpoint(url.broker)) +
           " topic=" + StatusValue(url.topic) +
           " state=" + (connected ? "connected" : "connecting") +
           " dropped=" + std::to_string(droppedBytes);
}

} // namespace platform::net
