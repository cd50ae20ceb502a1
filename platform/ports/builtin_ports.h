// The device's built-in serial ports: host serial devices and the NMEA simulator.
#pragma once

namespace platform::ports {

// Writes one subkey of HKLM\Drivers\BuiltIn per built-in port (from FORKLINE_PORTS, or
// discovered), with "Dll", "Prefix" "COM", "Index", "FriendlyName" and, for a host tty,
// "HostPath"; entries it cannot offer get one line on standard error each. Called once at
// boot, before the device manager activates the built-in keys.
void RegisterBuiltInPorts();

} // namespace platform::ports
