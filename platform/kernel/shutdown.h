// Orderly shutdown of the emulated device when the process ends.
#pragma once

#include <functional>

namespace platform::kernel {

// Stages run in this order, once, when the process ends (from exit(), or from the host's
// own shutdown before it); within a stage, steps run in the reverse order of registration.
// Other threads may still be running while they do.
enum class ShutdownStage {
    Windows,  // windows, automation socket, display
    Devices,  // PSL_NOTIFY and close every open device handle, then deactivate every device
    Registry, // save the registry
    Kernel,   // named mutex locks and the like
};

void AtShutdown(ShutdownStage stage, std::function<void()> step);

// Runs every stage now; later calls (and the one at exit) do nothing.
void RunShutdown();

} // namespace platform::kernel
