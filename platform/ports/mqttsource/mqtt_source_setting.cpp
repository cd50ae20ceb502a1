/*
 * Picks the MQTT inputs out of the ports setting. A named entry whose value is a URL is checked
 * for its port name and then for the URL itself, and ends up either in the returned list or as one
 * line in `problems`, so a bad entry does not stop the rest.
 */
#include "ports/mqttsource/mqtt_source_setting.h"

#include "kernel/setting_entries.h"

namespace platform::ports {
namespace {

// "COM2" -> 2 (any case), for a built-in port: COM1 to COM9.
bool ParseInputPort(std::string_view name) {
    // Clearing bit 0x20 turns an ASCII lower-case letter into its capital, 'c' (0x63) into 'C'
    // (0x43). The length is tested first, which keeps the indexing in range and rules out "COM10".
    return name.size() == 4 && (name[0] & ~0x20) == 'C' && (name[1] & ~0x20) == 'O' &&
           (name[2] & ~0x20) == 'M' && name[3] >= '1' && name[3] <= '9';
}

} // namespace

bool NamesMqttSource(std::string_view value) {
    return net::IsUrl(value);
}

std::optional<net::MqttUrl> ParseMqttSource(std::string_view value, std::string& why) {
    return net::ParseMqttUrl(value, net::TopicUse::Subscribe, why);
}

std::string DescribeMqttSource(const net::MqttUrl& url) {
    return net::DescribeMqtt(url, false);
}

std::vector<MqttSourceSetting> MqttSourcesOf(std::string_view portsSetting,
                                             std::vector<std::string>& problems) {
    std::vector<MqttSourceSetting> sources;
    for (const SettingEntry& entry : SplitSettingEntries(portsSetting)) {
        // Not an MQTT entry, which is no error here: it is passed over without a problem line.
        if (!entry.named || !NamesMqttSource(entry.value)) {
            continue;
        }
        auto complain = [&](const std::string& why) {
            problems.push_back("forkline: FORKLINE_PORTS entry \"" +
                               net::WithoutCredentials(entry.text) + "\" " + why);
        };
        if (!ParseInputPort(entry.name)) {
            complain("is not COMn=mqtt://HOST[:PORT]/TOPIC with n from 1 to 9");
            continue;
        }
        std::string why;
        std::optional<net::MqttUrl> url = ParseMqttSource(entry.value, why);
        if (!url) {
            complain(why);
            continue;
        }
        sources.push_back({std::string(entry.text), std::move(*url)});
    }
    return sources;
}

} // namespace platform::ports
