#include "publish/device_connection.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "publish/pacing.h"

namespace platform::publish {
namespace {

thread_local bool openingForBridge = false;

// Host-to-device bytes that the port does not take within BridgeWriteTimeout are dropped:
// the other opener may never read, and the bridge's one thread must go back to the device's
// data soon. While bytes keep coming the bridge reads at most once a GatherTime, taking
// whatever gathered meanwhile, as a serial client with an interval time-out would: one
// wake-up per gathering instead of one per write of the other opener. A byte after a quiet
// spell is taken the moment it comes.
constexpr DWORD WriteTimeoutMilliseconds = static_cast<DWORD>(BridgeWriteTimeout.count());

class DeviceConnection final : public PortConnection {
public:
    explicit DeviceConnection(HANDLE port) : port_(port) {}
    ~DeviceConnection() override { CloseHandle(port_); }

    std::optional<size_t> Receive(std::span<uint8_t> buffer) override {
        if (gathering_) {
            std::this_thread::sleep_until(lastTaken_ + GatherTime);
        }
        if (interrupted_.load()) {
            return std::nullopt;
        }
        std::optional<size_t> got = TakeWaiting(buffer);
        if (got && *got == 0) {
            DWORD events = 0;
            if (!WaitCommEvent(port_, &events, nullptr)) {
                // A wait ended by Wake (SetCommMask) fails as one ended by Interrupt does;
                // only the latter ends the connection.
                gathering_ = false;
                if (interrupted_.load()) {
                    return std::nullopt;
                }
                return GetLastError() == ERROR_SUCCESS ? std::optional<size_t>(0) : std::nullopt;
            }
            got = TakeWaiting(buffer);
        }
        if (got) {
            // A full buffer means more is waiting: no pause before the next read then.
            gathering_ = *got > 0 && *got < buffer.size();
            lastTaken_ = Clock::now();
        }
        return got;
    }

    size_t Send(std::span<const uint8_t> bytes) override {
        DWORD written = 0;
        if (!WriteFile(port_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
            return 0;
        }
        return written;
    }

    void Wake() override { SetCommMask(port_, EV_RXCHAR); }

    void Interrupt() override {
        interrupted_.store(true);
        DeviceIoControl(port_, IOCTL_PSL_NOTIFY, nullptr, 0, nullptr, 0, nullptr, nullptr);
    }

private:
    using Clock = std::chrono::steady_clock;

    // Reads return at once with what is there.
    std::optional<size_t> TakeWaiting(std::span<uint8_t> buffer) {
        DWORD got = 0;
        if (!ReadFile(port_, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            return std::nullopt;
        }
        return got;
    }

    HANDLE port_;
    std::atomic<bool> interrupted_{false};
    // The last read took bytes and emptied the port: the next one waits out GatherTime.
    bool gathering_ = false;
    Clock::time_point lastTaken_;
};

class DeviceConnectorImpl final : public PortConnector {
public:
    explicit DeviceConnectorImpl(std::u16string deviceName) : deviceName_(std::move(deviceName)) {}

    std::unique_ptr<PortConnection> Connect() override {
        openingForBridge = true;
        HANDLE port = CreateFileW(deviceName_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        openingForBridge = false;
        if (port == INVALID_HANDLE_VALUE) {
            return nullptr;
        }
        // Reads take what is there (the wait for data is WaitCommEvent's); writes are
        // bounded.
        COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, WriteTimeoutMilliseconds};
        if (!SetCommTimeouts(port, &timeouts) || !SetCommMask(port, EV_RXCHAR)) {
            CloseHandle(port);
            return nullptr;
        }
        // The bridge passes everything on at once: its share of the slack is held in the pty
        // (see pacing.h), not here. A port that refuses keeps its own sizes.
        SetupComm(port, BridgeReceiveQueue, ClientReceiveQueue);
        return std::make_unique<DeviceConnection>(port);
    }

private:
    std::u16string deviceName_;
};

} // namespace

bool OpeningForBridge() {
    return openingForBridge;
}

std::unique_ptr<PortConnector> DeviceConnector(std::u16string deviceName) {
    return std::make_unique<DeviceConnectorImpl>(std::move(deviceName));
}

} // namespace platform::publish
