// A device for the bridge's tests: what the device "sends" the test puts in toHost, what
// the bridge delivers lands in fromHost, up to fromHostRoom bytes (a device whose other
// opener never reads); a Send that finds no room waits a little and takes what fits, as a
// bounded serial write does. Calls that may wait are counted, so a test sees whether two
// of them ever overlapped (a serial driver refuses a wait while a write waits).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "pty_pair.h"
#include "publish/port_connection.h"
#include "support/eventually.h"

namespace publish_test {

struct LoopbackDevice {
    std::mutex lock;
    std::condition_variable changed;
    std::string toHost;
    std::string fromHost;
    size_t fromHostRoom = SIZE_MAX;
    int connects = 0;
    int closes = 0;
    int interrupts = 0;
    int callsInside = 0;
    int overlaps = 0;
    bool open = false;
    bool refuse = false;

    void Send(const std::string& bytes) {
        std::lock_guard guard(lock);
        toHost += bytes;
        changed.notify_all();
    }

    template <typename Condition> bool Until(Condition condition) {
        return testing_support::Eventually(
            [&] {
                std::lock_guard guard(lock);
                return condition();
            },
            std::chrono::seconds(30));
    }
};

class LoopbackConnection final : public platform::publish::PortConnection {
public:
    explicit LoopbackConnection(LoopbackDevice& device) : device_(device) {}
    ~LoopbackConnection() override {
        std::lock_guard guard(device_.lock);
        device_.open = false;
        ++device_.closes;
    }

    std::optional<size_t> Receive(std::span<uint8_t> buffer) override {
        std::unique_lock guard(device_.lock);
        Inside enter(device_);
        device_.changed.wait(guard,
                             [&] { return !device_.toHost.empty() || woken_ || interrupted_; });
        if (interrupted_) {
            return std::nullopt;
        }
        woken_ = false;
        size_t count = std::min(buffer.size(), device_.toHost.size());
        std::copy_n(device_.toHost.begin(), count, buffer.begin());
        device_.toHost.erase(0, count);
        return count;
    }

    size_t Send(std::span<const uint8_t> bytes) override {
        std::unique_lock guard(device_.lock);
        Inside enter(device_);
        auto room = [&] { return device_.fromHostRoom - device_.fromHost.size(); };
        if (room() == 0) {
            device_.changed.wait_for(guard, std::chrono::milliseconds(10));
        }
        size_t taken = std::min(bytes.size(), room());
        device_.fromHost.append(bytes.begin(), bytes.begin() + taken);
        device_.changed.notify_all();
        return taken;
    }

    void Wake() override {
        std::lock_guard guard(device_.lock);
        woken_ = true;
        device_.changed.notify_all();
    }

    void Interrupt() override {
        std::lock_guard guard(device_.lock);
        ++device_.interrupts;
        interrupted_ = true;
        device_.changed.notify_all();
    }

private:
    // Called with the device's lock held.
    struct Inside {
        explicit Inside(LoopbackDevice& device) : device_(device) {
            if (++device_.callsInside > 1) {
                ++device_.overlaps;
            }
        }
        ~Inside() { --device_.callsInside; }
        LoopbackDevice& device_;
    };

    LoopbackDevice& device_;
    bool woken_ = false;
    bool interrupted_ = false;
};

class LoopbackConnector final : public platform::publish::PortConnector {
public:
    explicit LoopbackConnector(LoopbackDevice& device) : device_(device) {}
    std::unique_ptr<platform::publish::PortConnection> Connect() override {
        std::lock_guard guard(device_.lock);
        if (device_.refuse || device_.open) {
            return nullptr;
        }
        device_.open = true;
        ++device_.connects;
        return std::make_unique<LoopbackConnection>(device_);
    }

private:
    LoopbackDevice& device_;
};

} // namespace publish_test
