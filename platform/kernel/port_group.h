// FORKLINE_PORT_GROUP: the group whose members may open the published ports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::kernel {

// A group of this system by name ("dialout") or number ("20"). Null with `problem` saying
// why (a phrase that follows the setting) when no such group exists.
std::optional<uint32_t> ParsePortGroup(const std::string& text, std::string& problem);

} // namespace platform::kernel
