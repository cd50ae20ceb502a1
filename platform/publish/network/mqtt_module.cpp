// libforkline_mqtt.so: the MQTT module's one exported name and the calls of its table.
#include <cstdio>
#include <string>

#include "kernel/entry_guard.h"
#include "net/mqtt/mqtt_security.h"
#include "net/mqtt/mqtt_url.h"
#include "publish/network/mqtt_module_api.h"
#include "publish/network/mqtt_publisher.h"

namespace platform::publish {
namespace {

// ForklineMqttPublisher is declared but has no definition to look into; the pointer is the
// MqttPublisher that Open released, cast back. A pointer from any other source must not come here.
MqttPublisher* Publisher(ForklineMqttPublisher* publisher) {
    return reinterpret_cast<MqttPublisher*>(publisher);
}

ForklineMqttPublisher* Open(const char* portName, const char* text) noexcept {
    try {
        std::string why;
        std::optional<net::MqttUrl> url = net::ParseMqttUrl(text, net::TopicUse::Publish, why);
        net::MqttSecurity security;
        // Security settings are read once the URL has parsed. A failure here drops the URL, so
        // both mistakes leave publisher null and share the report below, with their reason in
        // `why`.
        if (url && !net::ReadMqttSecurity(security, why)) {
            url.reset();
        }
        std::unique_ptr<MqttPublisher> publisher;
        if (url) {
            publisher = MqttPublisher::Open(portName, *url, security, why);
        }
        if (!publisher) {
            fprintf(stderr, "forkline: %s cannot be published to %s: %s\n", portName, text,
                    why.c_str());
            return nullptr;
        }
        // Ownership goes to the caller, who gives it back through Close.
        return reinterpret_cast<ForklineMqttPublisher*>(publisher.release());
    } catch (...) {
        // An exception must not cross the C table, and escaping a noexcept function would end the
        // program, so it becomes a null result like other failures.
        fprintf(stderr, "forkline: %s cannot be published to %s: out of resources\n", portName,
                text);
        return nullptr;
    }
}

void Deliver(ForklineMqttPublisher* publisher, const uint8_t* bytes, size_t count) noexcept {
    try {
        Publisher(publisher)->Deliver(std::span(bytes, count));
    } catch (...) {
        // Out of memory in the queue: those bytes are lost to the broker alone.
    }
}

void EndOfStream(ForklineMqttPublisher* publisher) noexcept {
    Publisher(publisher)->EndOfStream();
}

void Close(ForklineMqttPublisher* publisher) noexcept {
    // The destructor joins the publisher's thread, so this returns after that thread has ended,
    // and the pointer is dead from then on.
    delete Publisher(publisher);
}

constexpr ForklineMqttModule Table{MqttModuleVersion, &Open, &Deliver, &EndOfStream, &Close};

} // namespace
} // namespace platform::publish

extern "C" __attribute__((visibility("default"))) const ForklineMqttModule*
ForklineMqttModuleTable(void) try {
    return &platform::publish::Table;
} catch (...) {
    return platform::kernel::FailedCall<const ForklineMqttModule*>(nullptr);
}
