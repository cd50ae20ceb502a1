/*
 * Holds the texts that answer the command line: a constant table of environment settings and three
 * printers that write to whichever stream the caller passes. PrintHelp walks the table, so a new
 * entry reaches the help with no other change. Nothing here reads the environment or applies a
 * default; the fallback texts are prose and have to be kept in step with the code that does. The
 * printers share no changing state, so they can be called in any order and before the device
 * starts.
 */
#include "boot/host_settings_help.h"

#include <cstring>

namespace platform {

// Each entry is name, meaning and fallback, in that order. Adjacent literals join into one string,
// so a comma lost between two fields still compiles: it merges them and leaves the fallback null,
// which PrintHelp would then hand to %s.
const HostSettingHelp HostSettingsHelp[] = {
    {"FORKLINE_ROOT", "the device's root folder: drivers, Settings.dat, the registry file",
     "$XDG_DATA_HOME/forkline/device (~/.local/share/forkline/device)"},
    {"FORKLINE_RUNTIME",
     "published ports, window table, sockets: this user's alone (mode 0700), or it is refused",
     "$XDG_RUNTIME_DIR/forkline, else forkline-UID in the temporary folder"},
    {"FORKLINE_PORT_GROUP",
     "a group (name or number) whose members may open the published ports: the runtime folder "
     "becomes 0710 and each port 0660 with that group",
     "none: the ports are private"},
    {"FORKLINE_PORTS",
     "built-in ports, e.g. COM1=/dev/ttyUSB0,COM2=sim,COM3=tcp:HOST:PORT,COM4=udp:[ADDRESS:]PORT,"
     "COM5=mqtt://HOST[:PORT]/TOPIC (a subscription; + and # wildcards allowed)",
     "discovered serial devices as COM1 to COM8, and the NMEA simulator as COM9"},
    {"FORKLINE_INPUT_WAIT",
     "seconds a lost input (an unplugged receiver, a network source or broker that dropped) is "
     "waited for before the run fails with \"Error reading data from the input port\"; 0 fails "
     "at once",
     "as long as the run lasts"},
    {"FORKLINE_TCP",
     "output ports also served to TCP clients, e.g. COM3=127.0.0.1:10110,COM4=0.0.0.0:10111 "
     "(a bare port: loopback); 16 clients per port, each at most 64 KiB behind",
     "none"},
    {"FORKLINE_UDP",
     "output ports also sent as UDP datagrams of whole NMEA sentences, e.g. "
     "COM5=127.0.0.1:10110 (a bare port: loopback; broadcast and multicast addresses too)",
     "none"},
    {"FORKLINE_MQTT",
     "output ports also published to an MQTT broker, one whole NMEA sentence a message, e.g. "
     "COM5=mqtt://HOST[:PORT]/TOPIC (mqtts:// for TLS; ?qos=1 for at least once, "
     "?client_id=NAME)",
     "none"},
    {"FORKLINE_MQTT_PASSWORD_FILE",
     "file (mode 0600) whose first line is USER:PASSWORD for the MQTT brokers",
     "none: no credentials are sent"},
    {"FORKLINE_MQTT_CA_FILE",
     "CA certificates (PEM) that an mqtts:// broker's certificate must be signed by; its host "
     "name is always checked",
     "the system's CAs"},
    {"FORKLINE_DISPLAY", "how the screen shows: sdl (a window), vnc or headless",
     "sdl when a display is available, else headless"},
    {"FORKLINE_SCREEN", "screen size WxH (320x240 gives the landscape layout)", "240x320"},
    {"FORKLINE_SCALE", "host pixels per device pixel in the screen window, 1 to 8", "2"},
    {"FORKLINE_VNC", "where FORKLINE_DISPLAY=vnc listens: HOST:PORT or a port", "127.0.0.1:5900"},
    {"FORKLINE_VNC_PASSWORD_FILE",
     "file whose first line is the VNC password (mode 0600); required when FORKLINE_VNC or "
     "FORKLINE_WEB is not a loopback address",
     "none: viewers on this machine need no password"},
    {"FORKLINE_WEB",
     "the screen as a web page, beside FORKLINE_DISPLAY=vnc: HOST:PORT or a port (1 for the "
     "default); any other address than loopback needs FORKLINE_VNC_PASSWORD_FILE",
     "none: no web page (1 gives 127.0.0.1:5800)"},
    {"FORKLINE_DEBUG",
     "set (to anything but 0): the program's debug output goes to standard error too, beside "
     "the ring that forkline-ctl debug reads",
     "unset: standard error holds only what the user must read"},
};
// The count follows the table by itself, but it has to stay below the definition: the header
// declares the array without a bound, and sizeof needs the complete type.
const size_t HostSettingsHelpCount = sizeof HostSettingsHelp / sizeof HostSettingsHelp[0];

namespace {

// Returns a pointer into `path`, not a copy, so it lives as long as the argument does.
// "/usr/bin/forkline" gives "forkline", a name without a slash comes back whole, and a trailing
// slash gives an empty string. Null is not allowed, as strrchr would read through it.
const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

} // namespace

void PrintVersion(const char* program, FILE* out) {
    std::fprintf(out, "%s %s\n", BaseName(program), FORKLINE_VERSION);
}

// The option is the user's own text, so it is passed as an argument and not as the format: a
// percent sign in it prints as typed.
void PrintUnknownOption(const char* program, const std::string& option, FILE* out) {
    std::fprintf(out, "%s: unknown option %s; usage: %s [--help | --version]\n", BaseName(program),
                 option.c_str(), BaseName(program));
}

void PrintHelp(const char* program, FILE* out) {
    // This text is itself the format, so a literal percent sign added to it must be doubled; in
    // the table's texts it must not be.
    std::fprintf(out,
                 "usage: %s [--help | --version]\n"
                 "Starts the device program (an argument that is no option is passed over, as the\n"
                 "device program takes none). --help prints this, --version the version.\n\n"
                 "Host settings, from the environment:\n",
                 BaseName(program));
    for (size_t i = 0; i < HostSettingsHelpCount; ++i) {
        const HostSettingHelp& setting = HostSettingsHelp[i];
        std::fprintf(out, "  %s\n      %s\n      default: %s\n", setting.name, setting.meaning,
                     setting.fallback);
    }
}

} // namespace platform
