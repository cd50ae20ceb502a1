// What the VNC display accepts as its address and password file, and why it refuses the rest.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "display/vnc_address.h"
#include "display/vnc_password.h"
#include "support/temp_folder.h"

namespace {

using platform::display::DescribeVncAddress;
using platform::display::ParseVncAddress;
using platform::display::ParseWebAddress;
using platform::display::ReadVncPassword;
using platform::display::VncAddress;

TEST(VncAddress, TakesHostAndPortOrABarePortAndKnowsLoopback) {
    struct Case {
        const char* text;
        const char* described;
        bool loopback;
    };
    const Case cases[] = {
        {"", "127.0.0.1:5900", true},
        {"5901", "127.0.0.1:5901", true},
        {"127.0.0.1:5902", "127.0.0.1:5902", true},
        {"127.8.9.10:5903", "127.8.9.10:5903", true},
        {"localhost:5904", "127.0.0.1:5904", true},
        {"[::1]:5905", "[::1]:5905", true},
        {"0.0.0.0:5906", "0.0.0.0:5906", false},
        {"*:5907", "0.0.0.0:5907", false},
        {"192.0.2.7:5908", "192.0.2.7:5908", false},
        {"[::]:5909", "[::]:5909", false},
        {"[2001:db8::1]:1", "[2001:db8::1]:1", false},
        {"126.255.255.255:65535", "126.255.255.255:65535", false},
    };
    for (const Case& item : cases) {
        VncAddress address;
        std::string error;
        // A refused text stops the test here, since the address would not hold a parsed result for
        // the checks below.
        ASSERT_TRUE(ParseVncAddress(item.text, address, error)) << item.text << ": " << error;
        EXPECT_EQ(DescribeVncAddress(address), item.described) << item.text;
        EXPECT_EQ(address.loopback, item.loopback) << item.text;
    }
}

// A name could resolve anywhere, so whether the screen needs a password would depend on DNS.
TEST(VncAddress, RefusesHostNamesAndBadPortsWithTheReason) {
    // The second string is a word the error must contain, so a text refused for the wrong reason
    // fails too. 0 and 65536 lie just outside the port range. "::1:5900" has no brackets to tell
    // the address's colons from the port's, and "1.2.3" has only three of the four parts.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "port"},          {"65536", "port"},
        {"59x0", "port"},       {"host:", "port"},
        {":5900", "host"},      {"example.org:5900", "host"},
        {"::1:5900", "host"},   {"[::1:5900", "host"},
        {"1.2.3:5900", "host"}, {"127.0.0.1:-5", "port"},
    };
    for (const auto& [text, reason] : cases) {
        VncAddress address;
        // No text in the table holds 1234, so finding it afterwards shows that the refusal wrote
        // nothing to the port.
        address.port = 1234;
        std::string error;
        EXPECT_FALSE(ParseVncAddress(text, address, error)) << text;
        EXPECT_NE(error.find(reason), std::string::npos) << text << ": " << error;
        // The error repeats the setting as it would be typed, for example FORKLINE_VNC=65536.
        EXPECT_NE(error.find(std::string("FORKLINE_VNC=") + text), std::string::npos) << error;
        EXPECT_EQ(address.port, 1234) << "a refused address leaves the old one: " << text;
    }
}

// FORKLINE_WEB reads as FORKLINE_VNC does, but "1" asks for the default web address, and its
// refusals name FORKLINE_WEB.
TEST(WebAddress, OneIsTheDefaultAndTheRestReadsAsTheVncAddressWithItsOwnName) {
    // "1" is the one text that is not read as a port number: it gives port 5800, not port 1.
    const std::pair<const char*, const char*> taken[] = {
        {"1", "127.0.0.1:5800"},
        {"5801", "127.0.0.1:5801"},
        {"0.0.0.0:80", "0.0.0.0:80"},
        {"[::1]:8080", "[::1]:8080"},
    };
    for (const auto& [text, described] : taken) {
        VncAddress address;
        std::string error;
        ASSERT_TRUE(ParseWebAddress(text, address, error)) << text << ": " << error;
        EXPECT_EQ(DescribeVncAddress(address), described) << text;
    }
    for (const char* text : {"0", "yes", "example.org:5800", ":5800"}) {
        VncAddress address;
        std::string error;
        EXPECT_FALSE(ParseWebAddress(text, address, error)) << text;
        // Searching backwards from position 0 can match only at the start, so the message must
        // begin with the setting and its value, not merely contain them.
        EXPECT_EQ(error.rfind(std::string("FORKLINE_WEB=") + text + ": ", 0), 0u) << error;
    }
}

class VncPasswordFile : public testing::Test {
protected:
    // Replaces the one password file, so each call discards what the last one wrote. The unnamed
    // stream closes at the end of its statement, which puts the content on disk before the reader
    // opens the file. The mode is set with chmod because the umask would otherwise decide the bits
    // of a new file.
    std::string Write(const std::string& content, mode_t mode) {
        const std::string path = folder_.Path() + "/password";
        std::ofstream(path, std::ios::trunc) << content;
        chmod(path.c_str(), mode);
        return path;
    }

    testing_support::TempFolder folder_;
};

TEST_F(VncPasswordFile, ReadsTheFirstLineOfAPrivateFile) {
    // The line ends at a line feed, with a carriage return before it dropped, or at the end of the
    // file. The last case comes back whole although classic VNC authentication uses only eight
    // characters: reading does not shorten the password.
    const std::pair<const char*, const char*> cases[] = {
        {"secret\n", "secret"},
        {"secret", "secret"},
        {"two words\r\nnext line\n", "two words"},
        {"longer than eight\n", "longer than eight"},
    };
    for (const auto& [content, expected] : cases) {
        std::string password;
        std::string error;
        EXPECT_TRUE(ReadVncPassword(Write(content, 0600), password, error)) << error;
        EXPECT_EQ(password, expected);
    }
}

// Mode 0644 lets the group and others read the file, which is enough to refuse it although its
// content is well formed. The error has to say which file is meant and why it was refused, but
// must not repeat the password.
TEST_F(VncPasswordFile, IsRefusedAsAnyOtherSecretFileIsAndNamedAsThePasswordFile) {
    std::string password;
    std::string error;
    EXPECT_FALSE(ReadVncPassword(Write("hunter22\n", 0644), password, error));
    EXPECT_NE(error.find("the VNC password file"), std::string::npos) << error;
    EXPECT_NE(error.find("other users"), std::string::npos) << error;
    EXPECT_EQ(error.find("hunter22"), std::string::npos) << error;
}

} // namespace
