// Which built-in ports the device has: from FORKLINE_PORTS ("COM1=/dev/ttyUSB0,COM2=sim,
// COM3=tcp:192.168.1.20:10110,COM4=udp:10110,COM5=mqtt://broker/gps") or, when it is not
// set, from the host's serial devices, with the simulator beside them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ports {

struct BuiltInPort {
    std::string keyName;      // the subkey of HKLM\Drivers\BuiltIn: "Serial1", "NmeaSim", "Net3"
    std::string dll;          // "\hostserial.dll", "\nmeasim.dll", "\netsource.dll", ...
    uint32_t index = 0;       // n of "COMn:", 0 to 9
    std::string hostPath;     // the host tty or network source; empty for the simulator
    std::string friendlyName; // "COM1: /dev/ttyUSB0", "COM2: NMEA simulator", "COM3: tcp ..."
};

constexpr uint32_t HighestPortIndex = 9;

// Entries that are malformed, out of range, repeated, or name a path that is missing or
// no tty are left out, each with one line in `problems`. A network source is checked for
// its form only: whether it can be reached is known at START. A tty that another program
// holds now is offered, with a line in `problems` that says so.
std::vector<BuiltInPort> PortsFromSetting(std::string_view setting,
                                          std::vector<std::string>& problems);

// Why FORKLINE_PORTS forbids the device to come up, one line without the program's name:
// an entry that names COM0, which the outputs would lose. Empty when it may.
std::string BuiltInPortsRefusal(std::string_view setting);

// The port number of the simulator that discovery always offers beside the host devices.
constexpr uint32_t SimulatorPortIndex = 9;

// The given host devices as COM1 to COM8, and the simulator as COM9.
std::vector<BuiltInPort> PortsFromDevices(const std::vector<std::string>& devices,
                                          std::vector<std::string>& problems);

} // namespace platform::ports
