#include "publish/network/mqtt_ports.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "publish/network/mqtt_module_api.h"
#include "publish/network/mqtt_settings.h"

namespace platform::publish {
namespace {

// Where this library lies: the module is installed beside it.
std::string OwnFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr) {
        return ".";
    }
    return std::filesystem::path(info.dli_fname).parent_path().string();
}

// Loaded once and kept: its publishers' threads are gone when they close, but a module
// unloaded under OpenSSL's process-wide state is not worth the memory it gives back.
const ForklineMqttModule* LoadModule() {
    const std::string path = OwnFolder() + "/" + MqttModuleFile;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        fprintf(stderr,
                "forkline: cannot load the MQTT module: %s; no port is published to a "
                "broker\n",
                dlerror());
        return nullptr;
    }
    auto entry = reinterpret_cast<ForklineMqttModuleEntry>(dlsym(library, MqttModuleEntryName));
    const ForklineMqttModule* module = entry != nullptr ? entry() : nullptr;
    if (module == nullptr || module->version != MqttModuleVersion) {
        fprintf(stderr,
                "forkline: the MQTT module %s is not of this build; no port is "
                "published to a broker\n",
                path.c_str());
        return nullptr;
    }
    return module;
}

// One port's publisher in the module, as the stream sink its port's consumers feed.
class BrokerSink final : public StreamSink {
public:
    BrokerSink(const ForklineMqttModule& module, ForklineMqttPublisher* publisher)
        : module_(module), publisher_(publisher) {}
    ~BrokerSink() override { module_.close(publisher_); }
    BrokerSink(const BrokerSink&) = delete;
    BrokerSink& operator=(const BrokerSink&) = delete;

    // The publisher queues everything and drops its oldest when the broker is behind.
    size_t Room() override { return RoomAlways; }
    size_t Deliver(std::span<const uint8_t> bytes) override {
        module_.deliver(publisher_, bytes.data(), bytes.size());
        return bytes.size();
    }
    int RoomFd() const override { return -1; }
    void EndOfStream() override { module_.endOfStream(publisher_); }

private:
    static constexpr size_t RoomAlways = 64 * 1024;

    const ForklineMqttModule& module_;
    ForklineMqttPublisher* const publisher_;
};

} // namespace

MqttPorts::MqttPorts(std::string_view setting) {
    std::vector<std::string> problems;
    const std::vector<MqttPortSetting> entries = ParseMqttPorts(setting, problems);
    for (const std::string& problem : problems) {
        fprintf(stderr, "%s\n", problem.c_str());
    }
    if (entries.empty()) {
        return;
    }
    static const ForklineMqttModule* const module = LoadModule();
    if (module == nullptr) {
        return;
    }
    for (const MqttPortSetting& entry : entries) {
        const std::string port = "COM" + std::to_string(entry.index);
        ForklineMqttPublisher* publisher = module->open(port.c_str(), entry.urlText.c_str());
        if (publisher != nullptr) {
            publishers_[entry.index] = std::make_unique<BrokerSink>(*module, publisher);
        }
    }
}

MqttPorts::~MqttPorts() = default;

StreamSink* MqttPorts::For(uint32_t index) const {
    auto found = publishers_.find(index);
    return found != publishers_.end() ? found->second.get() : nullptr;
}

} // namespace platform::publish
