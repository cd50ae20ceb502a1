// The broker URLs of the host settings: what each part means, and a reason for every way
// one can be wrong.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "net/mqtt/mqtt_url.h"

namespace {

using platform::net::DescribeMqtt;
using platform::net::IsUrl;
using platform::net::MqttUrl;
using platform::net::ParseMqttUrl;
using platform::net::TopicUse;
using platform::net::WithoutCredentials;

TEST(MqttUrl, EveryPartIsReadAndDefaultsFollowTheScheme) {
    struct Case {
        const char* text;
        TopicUse use;
        bool tls;
        const char* host;
        uint16_t port;
        const char* topic;
        int qos;
        const char* clientId;
    };
    const Case cases[] = {
        {"mqtt://broker/gps", TopicUse::Publish, false, "broker", 1883, "gps", 0, ""},
        {"mqtts://broker.example/gps", TopicUse::Publish, true, "broker.example", 8883, "gps", 0,
         ""},
        {"MQTT://127.0.0.1:1884/fleet/boat1/nmea?qos=1&client_id=boat%2C1", TopicUse::Publish,
         false, "127.0.0.1", 1884, "fleet/boat1/nmea", 1, "boat,1"},
        {"mqtt://[::1]:1885/a%2Cb%3Fc", TopicUse::Publish, false, "::1", 1885, "a,b?c", 0, ""},
        {"mqtts://[::1]/x?client_id=me", TopicUse::Publish, true, "::1", 8883, "x", 0, "me"},
        {"mqtt://b//leading/slash", TopicUse::Publish, false, "b", 1883, "/leading/slash", 0, ""},
        {"mqtt://b/fleet/+/nmea", TopicUse::Subscribe, false, "b", 1883, "fleet/+/nmea", 0, ""},
        {"mqtt://b/#", TopicUse::Subscribe, false, "b", 1883, "#", 0, ""},
        {"mqtt://b/fleet/#?qos=1", TopicUse::Subscribe, false, "b", 1883, "fleet/#", 1, ""},
    };
    for (const Case& test : cases) {
        std::string why;
        std::optional<MqttUrl> url = ParseMqttUrl(test.text, test.use, why);
        ASSERT_TRUE(url) << test.text << ": " << why;
        EXPECT_EQ(url->tls, test.tls) << test.text;
        EXPECT_EQ(url->broker.host, test.host) << test.text;
        EXPECT_EQ(url->broker.port, test.port) << test.text;
        EXPECT_EQ(url->topic, test.topic) << test.text;
        EXPECT_EQ(url->qos, test.qos) << test.text;
        EXPECT_EQ(url->clientId, test.clientId) << test.text;
    }
}

TEST(MqttUrl, AWrongUrlSaysWhatIsWrong) {
    struct Case {
        const char* text;
        TopicUse use;
        const char* reason;
    };
    const Case cases[] = {
        {"broker/gps", TopicUse::Publish, "is not mqtt://HOST[:PORT]/TOPIC"},
        {"tcp://broker/gps", TopicUse::Publish, "unknown scheme tcp://"},
        {"mqtt://broker", TopicUse::Publish, "has no topic"},
        {"mqtt://broker/", TopicUse::Subscribe, "has no topic"},
        {"mqtt://broker?qos=1", TopicUse::Publish, "has no topic"},
        {"mqtt://broker/fleet/+/nmea", TopicUse::Publish, "wildcard (+ or #)"},
        {"mqtt://broker/fleet/#", TopicUse::Publish, "wildcard (+ or #)"},
        {"mqtt://broker/fleet/a+b", TopicUse::Subscribe, "not a whole level"},
        {"mqtt://broker/#/nmea", TopicUse::Subscribe, "not a whole level"},
        {"mqtt://user:secret@broker/gps", TopicUse::Publish, "FORKLINE_MQTT_PASSWORD_FILE"},
        {"mqtt://:1883/gps", TopicUse::Publish, "has no broker host"},
        {"mqtt://broker:0/gps", TopicUse::Publish, "port number from 1 to 65535"},
        {"mqtt://broker:65536/gps", TopicUse::Publish, "port number from 1 to 65535"},
        {"mqtt://broker:/gps", TopicUse::Publish, "port number from 1 to 65535"},
        {"mqtt://a:1:2/gps", TopicUse::Publish, "more than one colon"},
        {"mqtt://[::1/gps", TopicUse::Publish, "[IPV6]"},
        {"mqtt://broker/gps?qos=2", TopicUse::Publish, "qos is 0 or 1"},
        {"mqtt://broker/gps?retain=1", TopicUse::Publish, "unknown option \"retain\""},
        {"mqtt://broker/gps?client_id=", TopicUse::Publish, "client_id"},
        {"mqtt://broker/gps%2", TopicUse::Publish, "two hex digits"},
        {"mqtt://broker/gps%zz", TopicUse::Publish, "two hex digits"},
        {"mqtt://broker/gps%00", TopicUse::Publish, "control character"},
    };
    for (const Case& test : cases) {
        std::string why;
        EXPECT_FALSE(ParseMqttUrl(test.text, test.use, why)) << test.text;
        EXPECT_NE(why.find(test.reason), std::string::npos) << test.text << ": " << why;
        EXPECT_EQ(why.find("secret"), std::string::npos) << "a reason repeats a password";
    }
}

TEST(MqttUrl, ItIsNamedWithAndWithoutItsPortAndToldFromOtherValues) {
    std::string why;
    std::optional<MqttUrl> plain =
        ParseMqttUrl("mqtt://broker/fleet/+/nmea", TopicUse::Subscribe, why);
    std::optional<MqttUrl> tls = ParseMqttUrl("mqtts://[::1]/gps", TopicUse::Publish, why);
    ASSERT_TRUE(plain && tls);
    EXPECT_EQ(DescribeMqtt(*plain), "mqtt broker:1883/fleet/+/nmea");
    EXPECT_EQ(DescribeMqtt(*plain, false), "mqtt broker/fleet/+/nmea");
    EXPECT_EQ(DescribeMqtt(*tls), "mqtts [::1]:8883/gps");
    EXPECT_EQ(DescribeMqtt(*tls, false), "mqtts [::1]/gps");
    for (const char* url : {"mqtt://b/t", "mqtts://b/t", "http://b/t", "x+y.z-1://q"}) {
        EXPECT_TRUE(IsUrl(url)) << url;
    }
    EXPECT_EQ(WithoutCredentials("COM3=mqtt://boat:s3cret@broker:1883/gps?qos=1"),
              "COM3=mqtt://...@broker:1883/gps?qos=1");
    EXPECT_EQ(WithoutCredentials("COM3=mqtt://broker/mail@home"), "COM3=mqtt://broker/mail@home");
    for (const char* value : {"/dev/ttyUSB0", "sim", "tcp:host:10110", "udp:10110", "://b/t",
                              "a b://c", "/dev/weird://name"}) {
        EXPECT_FALSE(IsUrl(value)) << value;
    }
}

} // namespace
