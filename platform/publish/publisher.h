// Publishing of program-activated serial ports to the host: while such a device is active,
// FORKLINE_RUNTIME/COMn is a pty that any host program can open to talk to the port.
#pragma once

namespace platform::publish {

// Registers the publisher with the device manager. Called once by the boot; later calls do
// nothing.
void StartPortPublishing();

} // namespace platform::publish
