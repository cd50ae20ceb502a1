// FORKLINE_TCP and FORKLINE_UDP: which ports are served where.
#include <gtest/gtest.h>

#include "publish/network/network_settings.h"

namespace {

using platform::publish::NetworkPortSetting;
using platform::publish::ParseNetworkPorts;

// Turns each setting into "index host port", so that whole lists compare in one expectation and a
// failure prints readable text.
std::vector<std::string> Summary(const std::vector<NetworkPortSetting>& ports) {
    std::vector<std::string> summary;
    for (const NetworkPortSetting& port : ports) {
        summary.push_back(std::to_string(port.index) + " " + port.endpoint.host + " " +
                          std::to_string(port.endpoint.port));
    }
    return summary;
}

TEST(NetworkSettings, EntriesNameAPortAndAnAddressAndABarePortMeansLoopback) {
    std::vector<std::string> problems;
    // Spaces and the case of "com" do not matter. The brackets only separate an IPv6 address from
    // its port and are gone from the host: "[::1]:10113" gives "::1" and 10113. A name such as gps
    // is kept as written.
    auto ports = ParseNetworkPorts(
        " COM3=127.0.0.1:10110, com4=0.0.0.0:10111,COM0=10112,COM9=[::1]:10113 ,COM5=gps:1",
        "FORKLINE_TCP", problems);
    EXPECT_EQ(Summary(ports),
              (std::vector<std::string>{"3 127.0.0.1 10110", "4 0.0.0.0 10111", "0 127.0.0.1 10112",
                                        "9 ::1 10113", "5 gps 1"}));
    EXPECT_TRUE(problems.empty());
}

TEST(NetworkSettings, BadEntriesAreLeftOutEachWithOneLine) {
    struct Case {
        const char* entry;
        const char* complaint;
    };
    // 70000 is above 65535, the largest port number. "::1:10110" could be read as an address with
    // a port or as a longer address, hence the demand for brackets.
    const Case cases[] = {
        {"COM10=10110", "is not COMn=HOST:PORT"},
        {"COM=10110", "is not COMn=HOST:PORT"},
        {"LPT1=10110", "is not COMn=HOST:PORT"},
        {"10110", "is not COMn=HOST:PORT"},
        {"COM4=", "no port number"},
        {"COM4=host:", "no port number"},
        {"COM4=70000", "no port number"},
        {"COM4=::1:10110", "not in brackets"},
        {"COM3=10111", "repeats COM3"},
    };
    for (const Case& test : cases) {
        std::vector<std::string> problems;
        // COM3 comes first so that the last case has something to repeat. The first entry wins:
        // port 10110 stays and 10111 is left out.
        auto ports =
            ParseNetworkPorts(std::string("COM3=10110,") + test.entry, "FORKLINE_UDP", problems);
        EXPECT_EQ(Summary(ports), std::vector<std::string>{"3 127.0.0.1 10110"}) << test.entry;
        ASSERT_EQ(problems.size(), 1u) << test.entry;
        // The name of the setting is an argument, and the complaint must carry it, as the same
        // parser serves both FORKLINE_TCP and FORKLINE_UDP.
        EXPECT_NE(problems[0].find(std::string("FORKLINE_UDP entry \"") + test.entry + "\""),
                  std::string::npos)
            << problems[0];
        EXPECT_NE(problems[0].find(test.complaint), std::string::npos) << problems[0];
    }
}

} // namespace
