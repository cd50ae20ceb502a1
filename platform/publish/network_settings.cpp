/*
 * Turns a comma-separated setting into a list of ports with endpoints, in the order written. Each
 * entry is trimmed, split at its first equals sign, and must pass three checks in turn: port name,
 * endpoint, no repeat. An entry that fails one adds a line to the problems and the loop moves on
 * to the next.
 */
#include "publish/network_settings.h"

#include <set>

namespace platform::publish {
namespace {

constexpr uint32_t HighestPortIndex = 9;

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// "COM3" -> 3 (any case); false for anything else, and for ports above 9.
bool ParsePortName(std::string_view name, uint32_t& index) {
    // The length is checked first, so the indexing stays in range. Clearing bit 0x20 folds ASCII
    // lower case to upper: 'c' is 0x63 and becomes 0x43, 'C'.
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
    while (!setting.empty()) {
        size_t comma = setting.find(',');
        std::string_view entry = Trimmed(setting.substr(0, comma));
        // Moves past the entry before a check can skip it, so the loop always ends. With no comma
        // left, the substr above has taken the whole rest and this empties it.
        setting = comma == std::string_view::npos ? std::string_view() : setting.substr(comma + 1);
        if (entry.empty()) {
            continue;
        }
        size_t equals = entry.find('=');
        NetworkPortSetting port;
        if (equals == std::string_view::npos ||
            !ParsePortName(Trimmed(entry.substr(0, equals)), port.index)) {
            complain(entry, "is not COMn=HOST:PORT or COMn=PORT with n from 0 to 9");
            continue;
        }
        std::string why;
        std::optional<net::Endpoint> endpoint =
            net::ParseEndpoint(Trimmed(entry.substr(equals + 1)), NetworkDefaultHost, why);
        if (!endpoint) {
            complain(entry, why);
            continue;
        }
        // Claimed only once the endpoint has parsed, so a malformed entry does not use up its
        // port; of several good ones the first wins.
        if (!taken.insert(port.index).second) {
            complain(entry, "repeats COM" + std::to_string(port.index));
            continue;
        }
        port.endpoint = std::move(*endpoint);
        ports.push_back(std::move(port));
    }
    return ports;
}

} // namespace platform::publish
