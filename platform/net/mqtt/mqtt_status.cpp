#include "net/mqtt/mqtt_status.h"

#include <ctime>

namespace platform::net {
namespace {

std::string ClockTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16] = "";
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

} // namespace

std::string StatusValue(std::string_view value) {
    if (!value.empty() && value.find_first_of(" \t\"\\") == std::string_view::npos) {
        return std::string(value);
    }
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

std::string PublishingStatus(const MqttUrl& url, bool connected, uint64_t droppedBytes) {
    return "broker=" + StatusValue(FormatEndpoint(url.broker)) +
           " topic=" + StatusValue(url.topic) +
           " state=" + (connected ? "connected" : "connecting") +
           " dropped=" + std::to_string(droppedBytes);
}

std::string InputOpenStatus(const MqttUrl& url) {
    return "device=" + StatusValue(DescribeMqtt(url)) + " state=open";
}

std::string InputWaitingStatus(const MqttUrl& url, std::chrono::system_clock::time_point since,
                               const std::string& reason) {
    return "device=" + StatusValue(DescribeMqtt(url)) + " state=waiting since=" + ClockTime(since) +
           " reason=" + StatusValue(reason);
}

} // namespace platform::net
