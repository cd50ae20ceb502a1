/*
 * Collects every reason to refuse the MQTT settings in one list, so that a single start reports
 * them together. The two parsers append their complaints while they return the entries for
 * published and for input ports, then the security files are read if a broker is involved. Only
 * when the list is still empty are the entries checked for unencrypted connections, which warn but
 * do not refuse.
 */
#include "boot/mqtt_settings_check.h"

#include <cstdio>

#include "net/mqtt/mqtt_security.h"
#include "ports/mqttsource/mqtt_source_setting.h"
#include "publish/network/mqtt_settings.h"

namespace platform::boot {
namespace {

void WarnWhenClear(const std::string& variable, const std::string& entry, const net::MqttUrl& url,
                   const net::MqttSecurity& security) {
    if (url.tls || net::IsLoopbackHost(url.broker.host)) {
        return;
    }
    fprintf(stderr,
            "forkline: %s entry \"%s\": the stream%s travels in clear to %s; mqtts:// "
            "encrypts it\n",
            variable.c_str(), entry.c_str(), security.user.empty() ? "" : " and the password",
            url.broker.host.c_str());
}

} // namespace

std::vector<std::string> MqttRefusals(const HostSettings& settings) {
    std::vector<std::string> refusals;
    const std::vector<publish::MqttPortSetting> published =
        publish::ParseMqttPorts(settings.mqttPorts, refusals);
    const std::vector<ports::MqttSourceSetting> inputs =
        settings.portsGiven ? ports::MqttSourcesOf(settings.ports, refusals)
                            : std::vector<ports::MqttSourceSetting>{};
    // A refusal counts as a named broker too: when the only entry is malformed, a mistake in the
    // password or CA file is still reported beside it. With no broker at all the files are not
    // read, so they cannot block the start.
    const bool brokersNamed = !published.empty() || !inputs.empty() || !refusals.empty();
    net::MqttSecurity security;
    std::string why;
    if (brokersNamed && !net::ReadMqttSecurity(security, why)) {
        refusals.push_back("forkline: " + why);
    }
    // Past this point `security` has been read whenever there is an entry to warn about, so the
    // warning can rely on its user name.
    if (!refusals.empty()) {
        return refusals;
    }
    for (const publish::MqttPortSetting& entry : published) {
        WarnWhenClear("FORKLINE_MQTT", entry.entry, entry.url, security);
    }
    for (const ports::MqttSourceSetting& entry : inputs) {
        WarnWhenClear("FORKLINE_PORTS", entry.entry, entry.url, security);
    }
    return refusals;
}

} // namespace platform::boot
