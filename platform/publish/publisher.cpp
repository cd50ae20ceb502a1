#include "publish/publisher.h"

#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "devices/device_observer.h"
#include "kernel/host_settings.h"
#include "kernel/shutdown.h"
#include "kernel/status_board.h"
#include "kernel/utf.h"
#include "publish/device_connection.h"
#include "publish/network/mqtt_ports.h"
#include "publish/network/network_ports.h"
#include "publish/port_life.h"
#include "publish/published_port.h"

namespace platform::publish {
namespace {

// "COM3:" -> "COM3"; empty for names that are no serial port.
std::string LinkNameOf(const std::u16string& name) {
    if (name.size() < 5 || name.compare(0, 3, u"COM") != 0 || name.back() != u':') {
        return {};
    }
    return Utf16ToUtf8(std::u16string_view(name).substr(0, name.size() - 1));
}

// "COM3:" -> 3, for a name LinkNameOf takes.
uint32_t PortIndex(const std::u16string& name) {
    uint32_t index = 0;
    for (size_t i = 3; i + 1 < name.size() && name[i] >= u'0' && name[i] <= u'9'; ++i) {
        index = index * 10 + static_cast<uint32_t>(name[i] - u'0');
    }
    return index;
}

// Empty for devices that are no serial port of a program.
std::string LinkName(const devices::ActivatedDevice& device) {
    return device.builtIn ? std::string() : LinkNameOf(device.name);
}

// Follows the device manager and carries out what PortLife decides. Every event is handled
// under one lock: they are few, and a port's hang-up must not race its next activation.
class Publisher final : public devices::DeviceObserver {
public:
    // An unknown group never gets this far: the settings refuse it. The network side is
    // opened here, at the program's start, and kept to its end.
    Publisher()
        : group_(GetHostSettings().portGroup),
          network_(std::make_unique<NetworkPorts>(GetHostSettings().tcpPorts,
                                                  GetHostSettings().udpPorts, TcpServeLimits{},
                                                  kernel::SetStatusLine)),
          brokers_(std::make_unique<MqttPorts>(GetHostSettings().mqttPorts)) {}

    void DeviceActivated(const devices::ActivatedDevice& device) override {
        if (!LinkName(device).empty()) {
            std::lock_guard guard(lock_);
            Carry(life_.Activated(device.name));
        }
    }

    void DeviceOpened(const devices::ActivatedDevice& device) override {
        // The bridge's own open is no program's (and comes with a bridge's lock held).
        if (OpeningForBridge() || LinkName(device).empty()) {
            return;
        }
        std::lock_guard guard(lock_);
        Carry(life_.Opened(device.name));
    }

    void DeviceDeactivating(const devices::ActivatedDevice& device) override {
        if (!LinkName(device).empty()) {
            std::lock_guard guard(lock_);
            Carry(life_.Deactivating(device.name));
        }
    }

    void ProgramEnding() {
        std::lock_guard guard(lock_);
        Carry(life_.ProgramEnding());
        network_.reset();
        brokers_.reset();
    }

private:
    // A port whose bridge could not be made (memory ran out) has none to attach or detach.
    void Carry(const std::vector<PortAction>& actions) {
        for (const PortAction& action : actions) {
            auto bridge = bridges_.find(action.port);
            switch (action.kind) {
            case PortAction::Kind::Publish:
                bridges_[action.port] = std::make_unique<PublishedPort>(
                    GetHostSettings().runtimeFolder + "/" + LinkNameOf(action.port), group_,
                    NetworkOf(PortIndex(action.port)));
                break;
            case PortAction::Kind::Attach:
                if (bridge != bridges_.end()) {
                    bridge->second->Attach(DeviceConnector(action.port));
                }
                break;
            case PortAction::Kind::Detach:
                if (bridge != bridges_.end()) {
                    bridge->second->Detach();
                }
                break;
            case PortAction::Kind::HangUp:
                bridges_.erase(action.port);
                break;
            }
        }
    }

    PortNetwork NetworkOf(uint32_t index) const {
        PortNetwork network = network_ ? network_->For(index) : PortNetwork{};
        network.mqtt = brokers_ ? brokers_->For(index) : nullptr;
        return network;
    }

    const std::optional<gid_t> group_;
    std::mutex lock_;
    PortLife life_;
    std::map<std::u16string, std::unique_ptr<PublishedPort>> bridges_;
    std::unique_ptr<NetworkPorts> network_; // null once the program ends
    std::unique_ptr<MqttPorts> brokers_;    // null once the program ends
};

} // namespace

void StartPortPublishing() {
    static std::once_flag started;
    std::call_once(started, [] {
        // Never destroyed: the device manager keeps its observers for the process's life.
        auto* publisher = new Publisher;
        devices::AddDeviceObserver(publisher);
        // Registered after the device manager's own step, so it runs first: every line is
        // hung up and every link removed before the devices go.
        kernel::AtShutdown(kernel::ShutdownStage::Devices,
                           [publisher] { publisher->ProgramEnding(); });
    });
}

} // namespace platform::publish
