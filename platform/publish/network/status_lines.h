// Where the network side keeps its lines of the status board ("tcp.COM3 listen=... clients=2"):
// the publisher hands over the platform's board, a test its own. An empty text takes the
// key's line away; an empty function keeps no lines at all.
#pragma once

#include <functional>
#include <string>

namespace platform::publish {

using StatusLines = std::function<void(const std::string& key, const std::string& text)>;

} // namespace platform::publish
