/*
 * Opens a serial port whose input is an MQTT topic: the URL is parsed, a first subscription is
 * made, and the resulting source goes to NetSourcePort together with a function that can subscribe
 * anew. A failure in either of the first two steps is printed, sets `error` and returns null.
 */
#include "ports/mqttsource/mqtt_source_port.h"

#include <cstdio>

#include "ports/mqttsource/mqtt_source.h"
#include "ports/mqttsource/mqtt_source_setting.h"
#include "ports/netsource/net_source_port.h"

namespace platform::ports {
namespace {

// "COM2: text", or the text alone for a port without a name.
std::string Named(const std::string& port, const std::string& text) {
    return port.empty() ? text : port + ": " + text;
}

} // namespace

std::unique_ptr<SerialPort> OpenMqttPort(const PortAddress& address, kernel::InputWait wait,
                                         DWORD& error) {
    std::string why;
    std::optional<net::MqttUrl> url = ParseMqttSource(address.hostPath, why);
    if (!url) {
        // The URL may carry a user name and password, so credentials are taken out before it is
        // printed.
        const std::string source = "the MQTT source " + net::WithoutCredentials(address.hostPath);
        fprintf(stderr, "forkline: %s %s\n", Named(address.portName, source).c_str(), why.c_str());
        error = ERROR_BAD_NETPATH;
        return nullptr;
    }
    // When the loss is waited for, the port says it, with its name.
    std::unique_ptr<MqttSource> source =
        MqttSource::Open(address.portName, *url, -1, wait.FailsAtOnce(), why);
    if (!source) {
        const std::string broker = "cannot subscribe to " + net::DescribeMqtt(*url);
        fprintf(stderr, "forkline: %s: %s\n", Named(address.portName, broker).c_str(), why.c_str());
        error = ERROR_DEV_NOT_EXIST;
        return nullptr;
    }
    // Holds its own copies of the port name and URL, so it does not depend on this function's
    // locals once that has returned. It passes false for reportEnd, leaving the new source silent
    // about its end.
    SourceRedial redial = [port = address.portName, url = *url](
                              int abortFd, std::string& why) -> std::unique_ptr<NetSource> {
        return MqttSource::Open(port, url, abortFd, false, why);
    };
    return NetSourcePort::Serve(std::move(source), net::DescribeMqtt(*url), std::move(redial),
                                NetSourceOptions{address.portName, wait}, error);
}

} // namespace platform::ports
