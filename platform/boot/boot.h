// Bringing the emulated device up: its drivers, its built-in ports and their devices.
#pragma once

namespace platform::boot {

// Runs once per process, on the first use of the device manager or from the executable's
// main: installs the driver libraries into the device root, rebuilds HKLM\Drivers\BuiltIn,
// starts publishing program-activated ports and activates every built-in device. Later
// calls return at once (after the first has finished). False when the host settings forbid
// the device to come up (see HostSettings::refusal): standard error said why, and nothing
// was installed, activated or published.
bool BootDevice();

} // namespace platform::boot
