// Which published ports are also served on the network: FORKLINE_TCP and FORKLINE_UDP,
// lists of "COMn=HOST:PORT" where a bare "COMn=PORT" means loopback. Listening on every
// interface, or sending off this machine, is only ever what a setting says.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/endpoint.h"

namespace platform::publish {

struct NetworkPortSetting {
    uint32_t index = 0; // n of "COMn:"
    net::Endpoint endpoint;
};

constexpr char NetworkDefaultHost[] = "127.0.0.1";

// Entries that are malformed, name a port above 9 or repeat one are left out, each with
// one line in `problems` that names `variable`.
std::vector<NetworkPortSetting> ParseNetworkPorts(std::string_view setting,
                                                  std::string_view variable,
                                                  std::vector<std::string>& problems);

} // namespace platform::publish
