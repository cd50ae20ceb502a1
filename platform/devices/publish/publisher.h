// Publishing of program-activated serial ports to the host: while such a device is active,
// FORKLINE_RUNTIME/COMn is a pty that any host program can open to talk to the port.
#pragma once

namespace platform::devices::publish {

// Registers the publisher with the device manager. Called once at boot (by
// RegisterBuiltInPorts); later calls do nothing.
void StartPortPublishing();

} // namespace platform::devices::publish
