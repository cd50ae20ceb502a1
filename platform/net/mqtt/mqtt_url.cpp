/*
 * Turns the text of a broker setting into an MqttUrl, or into a reason why it cannot be one.
 * ParseMqttUrl cuts the text up first, at "://", then at "?", then at the first "/", and only
 * afterwards decodes "%XX" in the topic and the client_id, so an escaped separator stays data. The
 * first helper that fails ends the parse. The other public functions test or format text without
 * parsing it again, and nothing here opens a connection.
 */
#include "net/mqtt/mqtt_url.h"

#include <vector>

#include "kernel/number_text.h"

namespace platform::net {
namespace {

constexpr std::string_view SchemeEnd = "://";
// An MQTT string carries its length in two bytes.
constexpr size_t LongestTopic = 65535;

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // Setting bit 0x20 folds upper case to lower: 'C' becomes 'c' and gives 12.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
        return (c | 0x20) - 'a' + 10;
    }
    return -1;
}

// "%2C" -> ","; nothing for a "%" without two hex digits.
std::optional<std::string> Decode(std::string_view text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Two more characters must follow the "%": "%2C" has them, while "a%2" does not and would
        // be read past its end.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // "%2C" gives 2 * 16 + 12 = 44, a comma. Any byte can come out, zero included, so the
        // decoded topic and client_id are checked for control characters afterwards.
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

bool HasControlCharacter(std::string_view text) {
    for (char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
        // character without the cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

// The views point into the topic, which must outlive them. Empty levels are kept: "a//b" gives
// "a", "" and "b".
std::vector<std::string_view> Levels(std::string_view topic) {
    std::vector<std::string_view> levels;
    for (size_t start = 0;;) {
        const size_t slash = topic.find('/', start);
        // For the last level slash is npos, and substr cuts the oversized length to what is left.
        levels.push_back(topic.substr(start, slash - start));
        if (slash == std::string_view::npos) {
            return levels;
        }
        start = slash + 1;
    }
}

// Why the topic cannot be used as `use` wants it; empty when it can.
std::string TopicProblem(const std::string& topic, TopicUse use) {
    if (topic.empty()) {
        return "has no topic (mqtt://HOST[:PORT]/TOPIC)";
    }
    if (topic.size() > LongestTopic) {
        return "has a topic longer than " + std::to_string(LongestTopic) + " bytes";
    }
    if (HasControlCharacter(topic)) {
        return "has a control character in its topic";
    }
    const bool wildcard = topic.find_first_of("+#") != std::string::npos;
    if (use == TopicUse::Publish) {
        return wildcard ? "has a wildcard (+ or #) in its topic, and a message goes to one topic"
                        : "";
    }
    const std::vector<std::string_view> levels = Levels(topic);
    for (size_t i = 0; i < levels.size(); ++i) {
        const std::string_view level = levels[i];
        if (level.find_first_of("+#") == std::string_view::npos) {
            continue;
        }
        // "fleet/+/nmea" and "fleet/#" pass; "fleet+/nmea" fails on the level's size, and
        // "fleet/#/nmea" because "#" is not in the last level.
        if (level.size() != 1 || (level == "#" && i + 1 != levels.size())) {
            return "has a wildcard that is not a whole level (+ stands for one level, # for the "
                   "rest, at the end)";
        }
    }
    return {};
}

// "HOST", "HOST:PORT", "[IPV6]" or "[IPV6]:PORT".
bool ParseBroker(std::string_view text, uint16_t defaultPort, Endpoint& broker, std::string& why) {
    std::string_view host = text;
    std::optional<std::string_view> port;
    if (text.starts_with('[')) {
        const size_t close = text.find(']');
        if (close == std::string_view::npos ||
            (close + 1 < text.size() && text[close + 1] != ':')) {
            why = "has a broker address that is not [IPV6] or [IPV6]:PORT";
            return false;
        }
        // "[::1]:1884" has its "]" at 4, so the host is "::1" and the port text starts at 6.
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            port = text.substr(close + 2);
        }
    } else if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // A bare "::1" would otherwise be split at its first colon into an empty host and the port
        // ":1".
        if (port->find(':') != std::string_view::npos) {
            why = "has a broker address with more than one colon (write an IPv6 address "
                  "[in brackets])";
            return false;
        }
    }
    if (host.empty()) {
        why = "has no broker host";
        return false;
    }
    broker.host = std::string(host);
    broker.port = defaultPort;
    if (port) {
        if (ParseNumber<uint16_t>(*port, 1, 65535, broker.port) != NumberCheck::Valid) {
            why = "has no port number from 1 to 65535 after the broker host";
            return false;
        }
    }
    return true;
}

// A name without "=" has an empty value, which both known options refuse. An option given twice
// keeps its last value.
bool ParseOption(std::string_view option, MqttUrl& url, std::string& why) {
    const size_t equals = option.find('=');
    const std::string_view name = option.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : option.substr(equals + 1);
    if (name == "qos") {
        if (value != "0" && value != "1") {
            why = "has qos=" + std::string(value) + "; qos is 0 or 1";
            return false;
        }
        url.qos = value[0] - '0';
        return true;
    }
    if (name == "client_id") {
        std::optional<std::string> id = Decode(value);
        if (!id || id->empty() || HasControlCharacter(*id)) {
            why = "has a client_id that is empty, badly escaped or holds a control character";
            return false;
        }
        url.clientId = std::move(*id);
        return true;
    }
    why = "has the unknown option \"" + std::string(name) + "\" (qos and client_id are known)";
    return false;
}

} // namespace

bool IsUrl(std::string_view value) {
    const size_t end = value.find(SchemeEnd);
    if (end == std::string_view::npos || end == 0) {
        return false;
    }
    for (char c : value.substr(0, end)) {
        const bool schemeCharacter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                     (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!schemeCharacter) {
            return false;
        }
    }
    return true;
}

std::optional<MqttUrl> ParseMqttUrl(std::string_view text, TopicUse use, std::string& why) {
    MqttUrl url;
    const size_t schemeEnd = text.find(SchemeEnd);
    if (!IsUrl(text)) {
        why = "is not mqtt://HOST[:PORT]/TOPIC";
        return std::nullopt;
    }
    const std::string scheme = Lower(text.substr(0, schemeEnd));
    if (scheme != "mqtt" && scheme != "mqtts") {
        why = "has the unknown scheme " + scheme + ":// (mqtt:// or mqtts:// is meant)";
        return std::nullopt;
    }
    url.tls = scheme == "mqtts";
    std::string_view rest = text.substr(schemeEnd + SchemeEnd.size());
    std::string_view query;
    // The query is cut off first, so a "/" inside an option is not taken for the start of the
    // topic.
    if (const size_t mark = rest.find('?'); mark != std::string_view::npos) {
        query = rest.substr(mark + 1);
        rest = rest.substr(0, mark);
    }
    const size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    // Only the part before the first "/" is checked, so a topic may hold an "@".
    if (authority.find('@') != std::string_view::npos) {
        why = "has a user or password in it; they go in FORKLINE_MQTT_PASSWORD_FILE";
        return std::nullopt;
    }
    if (!ParseBroker(authority, url.tls ? MqttTlsPort : MqttPort, url.broker, why)) {
        return std::nullopt;
    }
    // The separating slash is dropped: "//a" after the host gives the topic "/a". No slash and a
    // lone slash both give an empty topic, which TopicProblem refuses.
    const std::string_view path =
        slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    std::optional<std::string> topic = Decode(path);
    if (!topic) {
        why = "has a % in its topic that is not followed by two hex digits";
        return std::nullopt;
    }
    url.topic = std::move(*topic);
    if (why = TopicProblem(url.topic, use); !why.empty()) {
        return std::nullopt;
    }
    // For "qos=1&client_id=a" the first pass ends at the "&" at 5 and the next starts at 6. Empty
    // options, as in "&&" or after a last "&", are skipped.
    for (size_t start = 0; !query.empty() && start <= query.size();) {
        const size_t amp = query.find('&', start);
        const std::string_view option = query.substr(start, amp - start);
        if (!option.empty() && !ParseOption(option, url, why)) {
            return std::nullopt;
        }
        if (amp == std::string_view::npos) {
            break;
        }
        start = amp + 1;
    }
    return url;
}

std::string DescribeMqtt(const MqttUrl& url, bool withPort) {
    // FormatEndpoint is not used without a port, so an IPv6 host gets its brackets here.
    const std::string where =
        withPort ? FormatEndpoint(url.broker)
                 : (url.broker.host.find(':') != std::string::npos ? "[" + url.broker.host + "]"
                                                                   : url.broker.host);
    return std::string(url.tls ? "mqtts " : "mqtt ") + where + "/" + url.topic;
}

std::string WithoutCredentials(std::string_view text) {
    const size_t schemeEnd = text.find(SchemeEnd);
    const size_t authority = schemeEnd == std::string_view::npos ? 0 : schemeEnd + SchemeEnd.size();
    const size_t end = text.find_first_of("/?", authority);
    // The last "@" of the authority is taken, so a user part that itself holds an "@" is dropped
    // whole.
    const size_t at = text.substr(0, end).rfind('@');
    if (at == std::string_view::npos || at < authority) {
        return std::string(text);
    }
    return std::string(text.substr(0, authority)) + "..." + std::string(text.substr(at));
}

bool IsLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

} // namespace platform::net
