#include "publish/publisher.h"

#include <map>
#include <memory>
#include <mutex>

#include "devices/device_observer.h"
#include "kernel/host_settings.h"
#include "kernel/utf.h"
#include "publish/device_connection.h"
#include "publish/pty_bridge.h"

namespace platform::publish {
namespace {

// "COM3:" -> "COM3"; empty for names that are no serial port of a program.
std::string LinkName(const devices::ActivatedDevice& device) {
    const std::u16string& name = device.name;
    if (device.builtIn || name.size() < 5 || name.compare(0, 3, u"COM") != 0 ||
        name.back() != u':') {
        return {};
    }
    return Utf16ToUtf8(std::u16string_view(name).substr(0, name.size() - 1));
}

class Publisher final : public devices::DeviceObserver {
public:
    void DeviceActivated(const devices::ActivatedDevice& device) override {
        std::string link = LinkName(device);
        if (link.empty()) {
            return;
        }
        auto bridge = std::make_unique<PtyBridge>(GetHostSettings().runtimeFolder + "/" + link,
                                                  DeviceConnector(device.name));
        std::unique_ptr<PtyBridge> replaced;
        {
            std::lock_guard guard(lock_);
            replaced = std::move(bridges_[device.name]);
            bridges_[device.name] = std::move(bridge);
        }
    }

    void DeviceDeactivating(const devices::ActivatedDevice& device) override {
        std::unique_ptr<PtyBridge> bridge;
        {
            std::lock_guard guard(lock_);
            auto found = bridges_.find(device.name);
            if (found == bridges_.end()) {
                return;
            }
            bridge = std::move(found->second);
            bridges_.erase(found);
        }
        // Stopped outside the lock: it closes the bridge's handle on the device.
        bridge.reset();
    }

private:
    std::mutex lock_;
    std::map<std::u16string, std::unique_ptr<PtyBridge>> bridges_;
};

} // namespace

void StartPortPublishing() {
    static std::once_flag started;
    std::call_once(started, [] {
        // Never destroyed: the device manager keeps its observers for the process's life.
        devices::AddDeviceObserver(new Publisher);
    });
}

} // namespace platform::publish
