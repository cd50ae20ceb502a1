// TRANSITIONAL stand-in while the registry or the device manager is missing from coredll.
#include "ports/builtin_ports.h"

namespace platform::ports {

void RegisterBuiltInPorts() {}

} // namespace platform::ports
