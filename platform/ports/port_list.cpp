/*
 * Builds the table of built-in ports, either from the entries of a setting or from a list of host
 * devices. An entry of the setting passes checks on its name and number first; then the form of
 * its value decides whether it becomes a simulator, broker, network or tty port. An entry that
 * fails a check adds one line to `problems` and the loop moves on, so one bad entry does not cost
 * the others. Numbers are claimed before the value is examined and given back if the value is
 * refused.
 */
#include "ports/port_list.h"

#include <set>

#include "kernel/setting_entries.h"
#include "ports/host_ttys.h"
#include "ports/mqttsource/mqtt_source_setting.h"
#include "ports/netsource/net_source_address.h"

namespace platform::ports {
namespace {

// Compared exactly, so "SIM" does not select the simulator.
constexpr std::string_view SimulatorValue = "sim";

bool IsComPrefix(std::string_view name) {
    if (name.size() < 3) {
        return false;
    }
    for (size_t i = 0; i < 3; ++i) {
        // Clearing bit 0x20 turns an ASCII small letter into its capital: 'c' (0x63) becomes 'C'
        // (0x43), so "com3" is accepted as well.
        if ((name[i] & ~0x20) != "COM"[i]) {
            return false;
        }
    }
    return true;
}

// "COM3" -> 3; false for anything that is not COM followed by decimal digits.
bool ParseComName(std::string_view name, uint32_t& index) {
    // One to three digits may follow the prefix, which bounds the number at 999 and rules out
    // overflow. "COM10" thus parses and is refused later for its range, while "COM1000" is refused
    // for its form.
    if (!IsComPrefix(name) || name.size() == 3 || name.size() > 6) {
        return false;
    }
    // The caller's index is written to even when a later character fails: "COM3x" leaves 3 behind
    // with a result of false, so the index counts only after true.
    index = 0;
    for (char digit : name.substr(3)) {
        if (digit < '0' || digit > '9') {
            return false;
        }
        index = index * 10 + static_cast<uint32_t>(digit - '0');
    }
    return true;
}

BuiltInPort SerialPortEntry(uint32_t index, const std::string& path) {
    return BuiltInPort{"Serial" + std::to_string(index), "\\hostserial.dll", index, path,
                       "COM" + std::to_string(index) + ": " + path};
}

// Only the first simulator has a key without a number. COM2=sim followed by COM5=sim gives
// "NmeaSim" and "NmeaSim5", so the keys stay distinct.
BuiltInPort SimulatorEntry(uint32_t index, bool first) {
    return BuiltInPort{first ? "NmeaSim" : "NmeaSim" + std::to_string(index), "\\nmeasim.dll",
                       index, "", "COM" + std::to_string(index) + ": NMEA simulator"};
}

// The port keeps the value as it was written; the parsed address serves only for the friendly
// name.
BuiltInPort NetSourceEntry(uint32_t index, const std::string& value,
                           const NetSourceAddress& address) {
    return BuiltInPort{"Net" + std::to_string(index), "\\netsource.dll", index, value,
                       "COM" + std::to_string(index) + ": " + DescribeSource(address)};
}

BuiltInPort MqttSourceEntry(uint32_t index, const std::string& value, const net::MqttUrl& url) {
    return BuiltInPort{"Mqtt" + std::to_string(index), "\\mqttsource.dll", index, value,
                       "COM" + std::to_string(index) + ": " + DescribeMqttSource(url)};
}

// An entry is quoted without the user and password that a broker's URL may hold by mistake.
std::string Complaint(std::string_view entry, const std::string& why) {
    return "forkline: FORKLINE_PORTS entry \"" + net::WithoutCredentials(entry) + "\" " + why +
           "; the port is not offered";
}

// COM0: is always one of the program's virtual ports; a built-in port under its name would
// take it from the outputs.
constexpr uint32_t VirtualOnlyPortIndex = 0;

// Holds no program name and no ending, because BuiltInPortsRefusal returns it as it is while
// PortsFromSetting adds both.
std::string VirtualOnlyProblem(std::string_view entry) {
    return "FORKLINE_PORTS entry \"" + net::WithoutCredentials(entry) +
           "\" names COM0, which is never a built-in port (COM0: is always a virtual port)";
}

std::string TtyProblem(TtyCheck check, const std::string& path) {
    switch (check) {
    case TtyCheck::NotATty:
        return path + " is not a tty";
    case TtyCheck::Unreadable:
        return path + " cannot be opened";
    // These results do not stop a port from being offered, so they have no text here.
    case TtyCheck::Usable:
    case TtyCheck::Busy:
    case TtyCheck::Missing:
        break;
    }
    return {};
}

} // namespace

std::vector<BuiltInPort> PortsFromSetting(std::string_view setting,
                                          std::vector<std::string>& problems) {
    std::vector<BuiltInPort> ports;
    std::set<uint32_t> taken;
    bool simulatorNamed = false;
    for (const SettingEntry& entry : SplitSettingEntries(setting)) {
        uint32_t index = 0;
        if (!entry.named || !ParseComName(entry.name, index)) {
            problems.push_back(Complaint(entry.text,
                                         "is not COMn=PATH, COMn=sim, COMn=tcp:HOST:PORT, "
                                         "COMn=udp:[ADDRESS:]PORT or COMn=mqtt://HOST/TOPIC"));
            continue;
        }
        if (index > HighestPortIndex) {
            problems.push_back(Complaint(entry.text, "has a port number above 9"));
            continue;
        }
        if (index == VirtualOnlyPortIndex) {
            problems.push_back("forkline: " + VirtualOnlyProblem(entry.text) +
                               "; the port is not offered");
            continue;
        }
        // The insertion is both the test and the claim. The first entry for a number wins: in
        // "COM1=sim,COM1=/dev/ttyUSB0" the second is reported as a repeat, whatever its value.
        if (!taken.insert(index).second) {
            problems.push_back(Complaint(entry.text, "repeats COM" + std::to_string(index)));
            continue;
        }
        std::string value(entry.value);
        if (value == SimulatorValue) {
            ports.push_back(SimulatorEntry(index, !simulatorNamed));
            simulatorNamed = true;
            continue;
        }
        // The source forms must be tried before the tty check, since a value that matches none of
        // them is taken for a host path.
        if (NamesMqttSource(value)) {
            // The boot refuses the start for an entry that gets no further.
            std::string why;
            std::optional<net::MqttUrl> url = ParseMqttSource(value, why);
            if (!url) {
                problems.push_back(Complaint(entry.text, why));
                // Frees the number for a later entry. The same holds for the other refused values
                // below: a COM1 entry that names no device, followed by COM1=sim, still yields a
                // simulator on COM1.
                taken.erase(index);
                continue;
            }
            ports.push_back(MqttSourceEntry(index, value, *url));
            continue;
        }
        if (NamesNetSource(value)) {
            std::string why;
            std::optional<NetSourceAddress> address = ParseNetSource(value, why);
            if (!address) {
                problems.push_back(Complaint(entry.text, why));
                taken.erase(index);
                continue;
            }
            ports.push_back(NetSourceEntry(index, value, *address));
            continue;
        }
        if (value.empty()) {
            problems.push_back(Complaint(entry.text, "names no device"));
            taken.erase(index);
            continue;
        }
        TtyCheck check = CheckTty(value);
        if (check == TtyCheck::Busy) {
            // In use now, perhaps not at START: a run then says so itself.
            problems.push_back("forkline: FORKLINE_PORTS entry \"" + std::string(entry.text) +
                               "\": " + value +
                               " is in use by another program now; the port is offered");
        } else if (check == TtyCheck::Missing) {
            // A receiver plugged in after the program started (at boot, USB comes late) is
            // found at START, as a device in use is; until then a run says it is missing.
            problems.push_back("forkline: FORKLINE_PORTS entry \"" + std::string(entry.text) +
                               "\": " + value +
                               " does not exist now (unplugged?); the port is offered");
        } else if (check != TtyCheck::Usable) {
            // Only a path that is no tty or cannot be opened gets here; a busy or missing one has
            // added its line and falls through to be offered.
            problems.push_back(Complaint(entry.text, TtyProblem(check, value)));
            taken.erase(index);
            continue;
        }
        ports.push_back(SerialPortEntry(index, value));
    }
    return ports;
}

// Uses the same name parser as PortsFromSetting, so "com0" and "COM00" are caught too. The first
// such entry decides; malformed ones are passed over here.
std::string BuiltInPortsRefusal(std::string_view setting) {
    for (const SettingEntry& entry : SplitSettingEntries(setting)) {
        uint32_t index = 0;
        if (entry.named && ParseComName(entry.name, index) && index == VirtualOnlyPortIndex) {
            return VirtualOnlyProblem(entry.text);
        }
    }
    return {};
}

std::vector<BuiltInPort> PortsFromDevices(const std::vector<std::string>& devices,
                                          std::vector<std::string>& problems) {
    std::vector<BuiltInPort> ports;
    uint32_t index = 1;
    for (const std::string& device : devices) {
        // The index stops at the simulator's number, so each device beyond the eighth gets its own
        // line: ten devices give COM1 to COM8 and two problems.
        if (index == SimulatorPortIndex) {
            problems.push_back("forkline: more than " + std::to_string(SimulatorPortIndex - 1) +
                               " serial devices; " + device +
                               " is not offered (name it in FORKLINE_PORTS)");
            continue;
        }
        ports.push_back(SerialPortEntry(index++, device));
    }
    // Always there, at a number no device takes, so a first try needs no hardware.
    ports.push_back(SimulatorEntry(SimulatorPortIndex, true));
    return ports;
}

} // namespace platform::ports
