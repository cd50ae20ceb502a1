// TRANSITIONAL stand-in while the device manager is missing from coredll.
#include "devices/publish/publisher.h"

namespace platform::devices::publish {

void StartPortPublishing() {}

} // namespace platform::devices::publish
