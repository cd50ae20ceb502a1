/*
 * Parses a list of port entries for either network setting; `variable` serves only to name the
 * setting in messages. An entry must have a valid port name, then a valid endpoint, then a port
 * not yet taken, and the first failure adds one line to `problems` and skips it. An empty result
 * is therefore no error in itself.
 */
#include "publish/network/network_settings.h"

#include <set>

#include "kernel/setting_entries.h"

namespace platform::publish {
namespace {

constexpr uint32_t HighestPortIndex = 9;

// "COM3" -> 3 (any case); false for anything else, and for ports above 9.
bool ParsePortName(std::string_view name, uint32_t& index) {
    // Clearing bit 0x20 makes the letters capitals, so "com3" and "COM3" both give 3. The length
    // test comes first and keeps the indexing within the name.
    if (name.size() != 4 || (name[0] & ~0x20) != 'C' || (name[1] & ~0x20) != 'O' ||
        (name[2] & ~0x20) != 'M' || name[3] < '0' || name[3] > '9') {
        return false;
    }
    index = static_cast<uint32_t>(name[3] - '0');
    return index <= HighestPortIndex;
}

} // namespace

std::vector<NetworkPortSetting> ParseNetworkPorts(std::string_view setting,
                                                  std::string_view variable,
                                                  std::vector<std::string>& problems) {
    std::vector<NetworkPortSetting> ports;
    std::set<uint32_t> taken;
    auto complain = [&](std::string_view entry, const std::string& why) {
        problems.push_back("forkline: " + std::string(variable) + " entry \"" + std::string(entry) +
                           "\" " + why + "; it is not served");
    };
    for (const SettingEntry& entry : SplitSettingEntries(setting)) {
        NetworkPortSetting port;
        if (!entry.named || !ParsePortName(entry.name, port.index)) {
            complain(entry.text, "is not COMn=HOST:PORT or COMn=PORT with n from 0 to 9");
            continue;
        }
        std::string why;
        std::optional<net::Endpoint> endpoint =
            net::ParseEndpoint(entry.value, NetworkDefaultHost, why);
        if (!endpoint) {
            complain(entry.text, why);
            continue;
        }
        // The port is claimed only once its endpoint has parsed: a COM3 entry with a bad endpoint
        // does not make a later good one a repeat. Of two good ones the first wins.
        if (!taken.insert(port.index).second) {
            complain(entry.text, "repeats COM" + std::to_string(port.index));
            continue;
        }
        port.endpoint = std::move(*endpoint);
        ports.push_back(std::move(port));
    }
    return ports;
}

} // namespace platform::publish
