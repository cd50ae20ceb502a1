/*
 * Turns the FORKLINE_MQTT text into checked port settings. Each entry passes three tests in turn:
 * its port name, its URL, and whether the port is already taken. The first one failed adds a line
 * to `problems` and skips the entry, while the others go on in the order written.
 */
#include "publish/network/mqtt_settings.h"

#include <set>

#include "kernel/setting_entries.h"

namespace platform::publish {
namespace {

// "COM5" -> 5 (any case); false for anything else.
bool ParseOutputPort(std::string_view name, uint32_t& index) {
    // Clearing bit 0x20 turns a lower-case letter into its capital: 'c' (0x63) becomes 'C' (0x43).
    if (name.size() != 4 || (name[0] & ~0x20) != 'C' || (name[1] & ~0x20) != 'O' ||
        (name[2] & ~0x20) != 'M' || name[3] < '0' || name[3] > '9') {
        return false;
    }
    index = static_cast<uint32_t>(name[3] - '0');
    return true;
}

} // namespace

std::vector<MqttPortSetting> ParseMqttPorts(std::string_view setting,
                                            std::vector<std::string>& problems) {
    std::vector<MqttPortSetting> ports;
    std::set<uint32_t> taken;
    for (const SettingEntry& entry : SplitSettingEntries(setting)) {
        auto complain = [&](const std::string& why) {
            // The entry's URL may carry a user name and password, which must not reach the
            // message.
            problems.push_back("forkline: FORKLINE_MQTT entry \"" +
                               net::WithoutCredentials(entry.text) + "\" " + why);
        };
        MqttPortSetting port;
        if (!entry.named || !ParseOutputPort(entry.name, port.index)) {
            complain("is not COMn=mqtt://HOST[:PORT]/TOPIC with n from 0 to 9");
            continue;
        }
        std::string why;
        std::optional<net::MqttUrl> url =
            net::ParseMqttUrl(entry.value, net::TopicUse::Publish, why);
        if (!url) {
            complain(why);
            continue;
        }
        // Claimed only after the URL has parsed, so a faulty COM5 entry leaves COM5 free for a
        // later one.
        if (!taken.insert(port.index).second) {
            complain("repeats COM" + std::to_string(port.index));
            continue;
        }
        port.entry = std::string(entry.text);
        port.urlText = std::string(entry.value);
        port.url = std::move(*url);
        ports.push_back(std::move(port));
    }
    return ports;
}

} // namespace platform::publish
