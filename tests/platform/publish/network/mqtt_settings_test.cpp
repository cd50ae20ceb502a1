// FORKLINE_MQTT and the broker entries of FORKLINE_PORTS: which ports go to which broker,
// and a line for every entry that cannot, never with the credentials a URL holds.
#include <gtest/gtest.h>

#include "ports/mqttsource/mqtt_source_setting.h"
#include "publish/network/mqtt_settings.h"

namespace {

using platform::ports::MqttSourcesOf;
using platform::publish::ParseMqttPorts;

TEST(MqttSettings, EachEntryNamesAPortAndABroker) {
    std::vector<std::string> problems;
    // Spaces around an entry and a lower-case "com" are accepted, COM0 is a valid port to publish,
    // and the entries keep the order of the setting rather than that of the ports.
    auto ports = ParseMqttPorts(" com3=mqtt://127.0.0.1/a , COM0=mqtts://broker/b?qos=1", problems);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].index, 3u);
    EXPECT_EQ(ports[0].urlText, "mqtt://127.0.0.1/a");
    EXPECT_EQ(ports[1].index, 0u);
    EXPECT_TRUE(ports[1].url.tls);
    EXPECT_EQ(ports[1].url.qos, 1);
    EXPECT_TRUE(problems.empty());

    // The setting is shared with other kinds of source, so the sim and tcp entries are passed over
    // without a complaint. A source may subscribe with "+", which a topic to publish to may not
    // hold. The list of problems is the one used above, still empty.
    auto inputs = MqttSourcesOf("COM1=sim,COM2=mqtt://b/fleet/+/nmea,COM3=tcp:h:1", problems);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].entry, "COM2=mqtt://b/fleet/+/nmea");
    EXPECT_EQ(inputs[0].url.topic, "fleet/+/nmea");
    EXPECT_TRUE(problems.empty());
}

TEST(MqttSettings, BadEntriesEachGetOneLineThatNamesThem) {
    struct Case {
        // Chooses the parser: true reads the entry as a source in FORKLINE_PORTS, false as a
        // broker to publish to in FORKLINE_MQTT.
        bool input;
        const char* entry;
        // Only the start of the expected line, without the "forkline: " before it; the wording
        // after it is free to change.
        const char* line;
    };
    // The two settings differ in their rules: COM0 is refused here as a source, though the test
    // above publishes it. Where a URL holds a user and password, the quoted entry has "..." in
    // their place.
    const Case cases[] = {
        {false, "COM10=mqtt://b/t", "FORKLINE_MQTT entry \"COM10=mqtt://b/t\" is not COMn="},
        {false, "mqtt://b/t", "FORKLINE_MQTT entry \"mqtt://b/t\" is not COMn="},
        {false, "COM3=mqtt://b/u", "FORKLINE_MQTT entry \"COM3=mqtt://b/u\" repeats COM3"},
        {false, "COM4=mqtt://b/+", "FORKLINE_MQTT entry \"COM4=mqtt://b/+\" has a wildcard"},
        {false, "COM4=mqtt://boat:s3cret@b/t",
         "FORKLINE_MQTT entry \"COM4=mqtt://...@b/t\" has a user or password"},
        {true, "COM0=mqtt://b/t", "FORKLINE_PORTS entry \"COM0=mqtt://b/t\" is not COMn="},
        {true, "COM4=gopher://b/t", "FORKLINE_PORTS entry \"COM4=gopher://b/t\" has the unknown"},
        {true, "COM4=mqtt://b/#/x", "FORKLINE_PORTS entry \"COM4=mqtt://b/#/x\" has a wildcard"},
        {true, "COM4=mqtt://boat:s3cret@b/t",
         "FORKLINE_PORTS entry \"COM4=mqtt://...@b/t\" has a user or password"},
    };
    for (const Case& test : cases) {
        std::vector<std::string> problems;
        // A good entry goes first in every case. It shows that a bad neighbour does not take it
        // along, and it is what the second COM3 repeats.
        const std::string setting = std::string("COM3=mqtt://b/t,") + test.entry;
        const size_t kept = test.input ? MqttSourcesOf(setting, problems).size()
                                       : ParseMqttPorts(setting, problems).size();
        EXPECT_EQ(kept, 1u) << test.entry;
        ASSERT_EQ(problems.size(), 1u) << test.entry;
        // Found at 0 means that the problem begins with this text.
        EXPECT_EQ(problems[0].find(std::string("forkline: ") + test.line), 0u) << problems[0];
        EXPECT_EQ(problems[0].find("s3cret"), std::string::npos) << problems[0];
    }
}

} // namespace
