#include "ports/builtin_ports.h"

namespace platform::ports {

// No built-in ports yet.
void RegisterBuiltInPorts() {}

} // namespace platform::ports
