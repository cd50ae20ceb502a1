// Which built-in ports the device gets from FORKLINE_PORTS and from the host's devices.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "ports/host_ttys.h"
#include "ports/port_list.h"
#include "pty_pair.h"
#include "support/temp_folder.h"

namespace {

using platform::ports::BuiltInPort;
using platform::ports::PortsFromDevices;
using platform::ports::PortsFromSetting;
using testing_support::PtyPair;
using testing_support::TempFolder;

// The fields of a BuiltInPort that these tests compare, in a type with its own operator==, so a
// whole list is checked by one EXPECT_EQ. The order of the members is what the brace lists in
// Summary, Serial and the expected values rely on.
struct Offered {
    std::string keyName;
    std::string dll;
    uint32_t index;
    std::string hostPath;
    std::string friendlyName;
    bool operator==(const Offered&) const = default;
};

// Keeps length and order, so a comparison fails for a missing or extra port and also for one in
// the wrong place.
std::vector<Offered> Summary(const std::vector<BuiltInPort>& ports) {
    std::vector<Offered> summary;
    for (const BuiltInPort& port : ports) {
        summary.push_back({port.keyName, port.dll, port.index, port.hostPath, port.friendlyName});
    }
    return summary;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Offered; without it a failed comparison would show raw bytes.
void PrintTo(const Offered& port, std::ostream* out) {
    *out << port.keyName << " " << port.dll << " " << port.index << " " << port.hostPath << " \""
         << port.friendlyName << "\"";
}

class PortSettingTest : public testing::Test {
protected:
    // The slave ends stand in for serial devices, as CheckTty accepts a pty. Both pairs live as
    // long as the test, so their paths stay good while a setting is read.
    PtyPair first;
    PtyPair second;
    TempFolder folder;
    // Members are initialised in the order they are declared, so folder must stay above this one.
    std::string plainFile = folder.Path() + "/not-a-tty";

    // The unnamed stream is closed at the end of the statement, so the file is complete before a
    // test body names it.
    void SetUp() override { std::ofstream(plainFile) << "x"; }

    // The port expected for a host device: Serial(3, "/dev/pts/5") has the key "Serial3", the
    // index 3 and the friendly name "COM3: /dev/pts/5".
    Offered Serial(uint32_t index, const std::string& path) {
        return {"Serial" + std::to_string(index), "\\hostserial.dll", index, path,
                "COM" + std::to_string(index) + ": " + path};
    }
};

TEST_F(PortSettingTest, GoodEntriesBecomePortsInTheirOrder) {
    std::vector<std::string> problems;
    // Blanks around an entry and a lower-case "com" must not matter, so the setting has both.
    auto ports = PortsFromSetting(
        " COM3=" + first.SlavePath() + ", COM1=sim ,com6=" + second.SlavePath(), problems);
    // The ports come back as 3, 1, 6: the order of the entries, not of the numbers. The simulator
    // has no device behind it, so its hostPath is empty.
    EXPECT_EQ(Summary(ports),
              (std::vector<Offered>{Serial(3, first.SlavePath()),
                                    {"NmeaSim", "\\nmeasim.dll", 1, "", "COM1: NMEA simulator"},
                                    Serial(6, second.SlavePath())}));
    EXPECT_TRUE(problems.empty());
}

TEST_F(PortSettingTest, BadEntriesAreLeftOutEachWithOneLine) {
    struct Case {
        std::string entry;
        std::string complaint; // part of the line on standard error
    };
    // COM10 is read as a number that is out of range, while COM99999999 does not pass as COMn at
    // all, hence the two different complaints. In the same way "COM2" lacks the equals sign, but
    // "COM2=" has it with nothing behind it.
    const Case cases[] = {
        {"COM2=" + plainFile, "is not a tty"},
        {"COM10=sim", "above 9"},
        {"COM0=sim", "names COM0, which is never a built-in port"},
        {"COM99999999=sim", "is not COMn=PATH"},
        {"COM=sim", "is not COMn=PATH"},
        {"COMx=sim", "is not COMn=PATH"},
        {"LPT1=sim", "is not COMn=PATH"},
        {"COM2", "is not COMn=PATH"},
        {"COM2=", "names no device"},
        {"garbage", "is not COMn=PATH"},
        {"=/dev/null", "is not COMn=PATH"},
    };
    for (const Case& test : cases) {
        std::vector<std::string> problems;
        // A good entry goes first, to show that the bad one costs only itself.
        auto ports = PortsFromSetting("COM1=sim," + test.entry, problems);
        // ASSERT and not EXPECT, as the next line indexes the list; the same holds for problems
        // below.
        ASSERT_EQ(ports.size(), 1u) << test.entry;
        EXPECT_EQ(ports[0].index, 1u) << test.entry;
        ASSERT_EQ(problems.size(), 1u) << test.entry;
        EXPECT_NE(problems[0].find(test.complaint), std::string::npos)
            << test.entry << ": " << problems[0];
        // The line also has to quote the entry, or nobody could find it in a long setting.
        EXPECT_NE(problems[0].find(test.entry), std::string::npos) << problems[0];
    }
}

// A receiver plugged in after the start (USB comes late at boot) was never offered.
// COM0=sim was taken in silence and COM0: went from the outputs; such a setting refuses the
// start now, whatever the case or the digits it is written with.
TEST(BuiltInPortsRefusal, AnEntryThatNamesComZeroRefusesTheStart) {
    struct Case {
        const char* setting;
        const char* refused; // the entry quoted in the refusal; null: no refusal
    };
    // The second case shows that lower case, a second zero and blanks around the equals sign do
    // not hide COM0, and that the entry is quoted as written but without the blank after the
    // comma. An entry that is merely bad, such as COM10=sim or garbage, does not refuse the start.
    const Case cases[] = {
        {"COM0=sim", "COM0=sim"},
        {"COM1=sim, com00 = /dev/ttyUSB0", "com00 = /dev/ttyUSB0"},
        {"COM1=sim,COM9=tcp:host:1", nullptr},
        {"COM10=sim,garbage", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const std::string refusal = platform::ports::BuiltInPortsRefusal(c.setting);
        // An empty string means that the start goes on. The null check has to come first, since a
        // std::string must not be built from a null pointer.
        EXPECT_EQ(refusal, c.refused == nullptr
                               ? std::string()
                               : "FORKLINE_PORTS entry \"" + std::string(c.refused) +
                                     "\" names COM0, which is never a built-in port (COM0: is "
                                     "always a virtual port)");
    }
}

TEST_F(PortSettingTest, ANamedDeviceMissingAtTheStartIsOfferedWithOneLine) {
    std::vector<std::string> problems;
    auto ports = PortsFromSetting("COM2=/dev/forkline-missing", problems);
    // Unlike a plain file, which exists and is no tty, a path that is missing may still appear
    // later, so the port is kept and the line is only a notice.
    EXPECT_EQ(Summary(ports), (std::vector<Offered>{Serial(2, "/dev/forkline-missing")}));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("/dev/forkline-missing does not exist now"), std::string::npos)
        << problems[0];
    EXPECT_NE(problems[0].find("the port is offered"), std::string::npos) << problems[0];
}

TEST_F(PortSettingTest, NetworkSourcesAreNamedByKindAndAddressAndKeepTheirText) {
    std::vector<std::string> problems;
    auto ports = PortsFromSetting("COM2=tcp:192.168.1.20:10110,COM5=udp:10110,"
                                  "COM6=udp:0.0.0.0:2000,COM7=tcp:[::1]:10110,COM8=tcp:gps.local:1",
                                  problems);
    EXPECT_EQ(Summary(ports),
              (std::vector<Offered>{
                  {"Net2", "\\netsource.dll", 2, "tcp:192.168.1.20:10110",
                   "COM2: tcp 192.168.1.20:10110"},
                  // A listener without an address listens on loopback only.
                  {"Net5", "\\netsource.dll", 5, "udp:10110", "COM5: udp 127.0.0.1:10110"},
                  {"Net6", "\\netsource.dll", 6, "udp:0.0.0.0:2000", "COM6: udp 0.0.0.0:2000"},
                  {"Net7", "\\netsource.dll", 7, "tcp:[::1]:10110", "COM7: tcp [::1]:10110"},
                  {"Net8", "\\netsource.dll", 8, "tcp:gps.local:1", "COM8: tcp gps.local:1"}}));
    EXPECT_TRUE(problems.empty());
}

TEST_F(PortSettingTest, MalformedNetworkSourcesAreLeftOutEachWithOneLine) {
    struct Case {
        std::string entry;
        std::string complaint;
    };
    // Port numbers run from 1 to 65535, so 0 and 65536 are the nearest values outside. An IPv6
    // address needs brackets because its own colons hide where the port begins. A lone number is
    // enough for udp but not for tcp, which needs a host to connect to.
    const Case cases[] = {
        {"COM2=tcp:10110", "has no host"},         {"COM2=tcp:", "has no host"},
        {"COM2=tcp:host:", "no port number"},      {"COM2=tcp:host:0", "no port number"},
        {"COM2=tcp:host:65536", "no port number"}, {"COM2=tcp:host:10110x", "no port number"},
        {"COM2=tcp::10110", "no usable host"},     {"COM2=tcp:a b:10110", "no usable host"},
        {"COM2=tcp:::1:10110", "not in brackets"}, {"COM2=tcp:[::1]10110", "without \"]:PORT\""},
        {"COM2=udp:", "no port number"},           {"COM2=udp:-1", "no port number"},
    };
    for (const Case& test : cases) {
        std::vector<std::string> problems;
        auto ports = PortsFromSetting("COM1=sim," + test.entry + ",COM2=sim", problems);
        // The refused entry leaves its number free for a later one.
        ASSERT_EQ(ports.size(), 2u) << test.entry;
        EXPECT_EQ(ports[1].index, 2u) << test.entry;
        // One line, for the malformed entry alone: had it taken number 2, COM2=sim would be a
        // repeat and add a second line.
        ASSERT_EQ(problems.size(), 1u) << test.entry;
        EXPECT_NE(problems[0].find(test.complaint), std::string::npos)
            << test.entry << ": " << problems[0];
        EXPECT_NE(problems[0].find(test.entry), std::string::npos) << problems[0];
    }
}

TEST_F(PortSettingTest, ARepeatedNumberKeepsTheFirstEntry) {
    std::vector<std::string> problems;
    // Each entry would be good by itself; the later one is dropped with a line and does not
    // replace the earlier.
    auto ports = PortsFromSetting("COM4=" + first.SlavePath() + ",COM4=sim", problems);
    EXPECT_EQ(Summary(ports), (std::vector<Offered>{Serial(4, first.SlavePath())}));
    EXPECT_EQ(problems.size(), 1u);
}

TEST_F(PortSettingTest, EmptyOrBlankSettingOffersNothingAndSaysNothing) {
    // Pieces that are empty or blank are passed over without a complaint, so a trailing or doubled
    // comma does no harm.
    for (const char* setting : {"", " ", ",,", " , "}) {
        std::vector<std::string> problems;
        EXPECT_TRUE(PortsFromSetting(setting, problems).empty()) << setting;
        EXPECT_TRUE(problems.empty()) << setting;
    }
}

TEST(PortDiscovery, DevicesGetIndexesFromOneAndTheSimulatorIsAlwaysCom9) {
    struct Case {
        std::vector<std::string> devices;
        std::vector<std::string> offered;
        size_t problems;
    };
    std::vector<std::string> eleven;
    std::vector<std::string> firstEight;
    // ttyUSB0 to ttyUSB7 become COM1 to COM8. ttyUSB8, ttyUSB9 and ttyUSB10 find no number left,
    // which makes the 3 problems expected below.
    for (int i = 0; i < 11; ++i) {
        eleven.push_back("/dev/ttyUSB" + std::to_string(i));
        if (i < 8) {
            firstEight.push_back("COM" + std::to_string(i + 1) + ": /dev/ttyUSB" +
                                 std::to_string(i));
        }
    }
    // Added after the loop because the simulator comes last in the list, behind the devices.
    firstEight.push_back("COM9: NMEA simulator");
    const Case cases[] = {
        {{}, {"COM9: NMEA simulator"}, 0},
        {{"/dev/ttyS0"}, {"COM1: /dev/ttyS0", "COM9: NMEA simulator"}, 0},
        {{"/dev/ttyUSB0", "/dev/ttyACM0"},
         {"COM1: /dev/ttyUSB0", "COM2: /dev/ttyACM0", "COM9: NMEA simulator"},
         0},
        // COM9 stays the simulator's: devices beyond the eighth are named, not offered.
        {eleven, firstEight, 3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.devices.size());
        std::vector<std::string> problems;
        std::vector<std::string> offered;
        for (const BuiltInPort& port : PortsFromDevices(test.devices, problems)) {
            offered.push_back(port.friendlyName);
        }
        EXPECT_EQ(offered, test.offered);
        EXPECT_EQ(problems.size(), test.problems);
    }
    std::vector<std::string> problems;
    // A copy, so that it does not depend on how long the returned list lives.
    const BuiltInPort simulator = PortsFromDevices({"/dev/ttyUSB0"}, problems).back();
    EXPECT_EQ(simulator.keyName, "NmeaSim");
    EXPECT_EQ(simulator.dll, "\\nmeasim.dll");
    EXPECT_EQ(simulator.index, 9u);
    // The second device has position 1 in the list but index 2, which also gives the key its
    // number.
    const BuiltInPort device = PortsFromDevices({"/dev/ttyUSB0", "/dev/ttyACM0"}, problems)[1];
    EXPECT_EQ(device.keyName, "Serial2");
    EXPECT_EQ(device.hostPath, "/dev/ttyACM0");
}

TEST(PortDiscovery, FindsByIdLinksUsbAndAcmTtysOnceEachAndSkipsNonTtys) {
    // Plays the part of /dev, so the result does not depend on the devices of the machine that
    // runs the test.
    TempFolder dev;
    PtyPair usb;
    PtyPair acm;
    PtyPair notAUart;
    namespace fs = std::filesystem;
    fs::create_directories(dev.Path() + "/serial/by-id");
    fs::create_symlink(usb.SlavePath(), dev.Path() + "/ttyUSB0");
    // Two names now lead to one pty. The by-id name is the one expected back, and ttyUSB0 must not
    // appear beside it.
    fs::create_symlink(dev.Path() + "/ttyUSB0", dev.Path() + "/serial/by-id/usb-Receiver-1");
    fs::create_symlink(acm.SlavePath(), dev.Path() + "/ttyACM0");
    std::ofstream(dev.Path() + "/ttyACM1") << "not a device";
    // A link whose target does not exist has to be skipped like the plain file above.
    fs::create_symlink("/dev/forkline-gone", dev.Path() + "/ttyUSB1");
    // A pty answers no UART query: not a real ttyS.
    fs::create_symlink(notAUart.SlavePath(), dev.Path() + "/ttyS0");

    auto found = platform::ports::FindHostSerialDevices(dev.Path());
    // The order counts too: by-id names come before the ttyACM ones.
    EXPECT_EQ(found, (std::vector<std::string>{dev.Path() + "/serial/by-id/usb-Receiver-1",
                                               dev.Path() + "/ttyACM0"}));
}

TEST(TtyCheck, TellsMissingPathsAndFilesThatAreNoTty) {
    PtyPair pty;
    EXPECT_EQ(platform::ports::CheckTty(pty.SlavePath()), platform::ports::TtyCheck::Usable);
    EXPECT_EQ(platform::ports::CheckTty("/dev/forkline-missing"),
              platform::ports::TtyCheck::Missing);
    // /dev/null is a character device, so being one is not enough to pass as a tty.
    EXPECT_EQ(platform::ports::CheckTty("/dev/null"), platform::ports::TtyCheck::NotATty);
}

} // namespace
