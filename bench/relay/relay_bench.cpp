// The relay in-process: a virtual port as the input, fed by the benchmark, and N virtual
// ports as outputs, each read by a client thread. Measures the sustained throughput with
// every byte arriving at every client, and the delay from a byte written to the input until
// every client has it.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <host/kernel.h>

#include "app_state.h"
#include "relay_thread.h"
#include "support/temp_folder.h"
#include "virtual_port.h"

namespace {

using Clock = std::chrono::steady_clock;

const int InputPort = 0;
const DWORD WaitLimit = 20000;

HANDLE OpenClient(int port) {
    WCHAR name[VirtualPortTextSize];
    FormatPortName(name, VirtualPortTextSize, port);
    HANDLE client =
        CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Reads wait for data (at most a second) instead of spinning.
    COMMTIMEOUTS timeouts{0, 0, 1000, 0, 0};
    SetCommTimeouts(client, &timeouts);
    return client;
}

// The baseline: a plain copy loop between the same kinds of ports, woken by the input's data
// instead of polling, with no relay logic around it.
class CopyLoop {
public:
    explicit CopyLoop(int outputs) {
        input_ = OpenClient(InputPort);
        // Wait for the first bytes (at most 100 ms), then take whatever is there.
        COMMTIMEOUTS timeouts{0, 0, 100, 0, 0};
        SetCommTimeouts(input_, &timeouts);
        for (int port = 1; port <= outputs; ++port) {
            WCHAR key[VirtualPortTextSize];
            FormatVirtualPortKey(key, VirtualPortTextSize, port);
            devices_.push_back(ActivateDeviceEx(key, nullptr, 0, nullptr));
            outputs_.push_back(OpenClient(port));
            SetupComm(outputs_.back(), 512, 16384);
        }
        thread_ = std::thread([this] { Copy(); });
    }

    ~CopyLoop() {
        stop_ = true;
        thread_.join();
        for (HANDLE output : outputs_) {
            CloseHandle(output);
        }
        for (HANDLE device : devices_) {
            DeactivateDevice(device);
        }
        CloseHandle(input_);
    }

private:
    void Copy() {
        std::vector<BYTE> chunk(4096);
        while (!stop_) {
            DWORD count = 0;
            if (!ReadFile(input_, chunk.data(), static_cast<DWORD>(chunk.size()), &count,
                          nullptr)) {
                return;
            }
            for (HANDLE output : outputs_) {
                DWORD written = 0;
                WriteFile(output, chunk.data(), count, &written, nullptr);
            }
        }
    }

    HANDLE input_ = INVALID_HANDLE_VALUE;
    std::vector<HANDLE> devices_;
    std::vector<HANDLE> outputs_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One relay run with `outputs` clients, for the length of a benchmark; with `baseline`, the
// copy loop takes the relay's place.
class RelayFixture {
public:
    RelayFixture(int outputs, bool baseline) {
        RegisterVirtualPort(InputPort);
        WCHAR key[VirtualPortTextSize];
        FormatVirtualPortKey(key, VirtualPortTextSize, InputPort);
        inputDevice_ = ActivateDeviceEx(key, nullptr, 0, nullptr);
        feeder_ = OpenClient(InputPort);
        appState.outputPorts = PortList();
        for (int port = 1; port <= outputs; ++port) {
            RegisterVirtualPort(port);
            appState.outputPorts.Append(static_cast<BYTE>(port));
        }
        settings.inputPort = InputPort;
        settings.baudIndex = 14;
        appState.stopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        appState.startedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (baseline) {
            copyLoop_ = std::make_unique<CopyLoop>(outputs);
            appState.running = 1;
        } else {
            relay_ = CreateThread(nullptr, 0, RelayThreadMain, nullptr, 0, nullptr);
            WaitForSingleObject(appState.startedEvent, WaitLimit);
        }
        // The relay purges its input once started; it waits on the stop event after that.
        while (relay_ != nullptr && appState.running == 1 &&
               HostCountWaiters(appState.stopEvent) == 0) {
            Sleep(1);
        }
        for (int port = 1; port <= outputs; ++port) {
            clients_.push_back(OpenClient(port));
        }
    }

    ~RelayFixture() {
        if (copyLoop_ != nullptr) {
            copyLoop_.reset();
            appState.running = 0;
        } else {
            appState.stoppedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            EventModify(appState.stopEvent, EVENT_SET);
            appState.running = 0;
            WaitForSingleObject(appState.stoppedEvent, WaitLimit);
            WaitForSingleObject(relay_, WaitLimit);
        }
        for (HANDLE client : clients_) {
            CloseHandle(client);
        }
        CloseHandle(feeder_);
        DeactivateDevice(inputDevice_);
        for (HANDLE handle :
             {appState.stoppedEvent, appState.stopEvent, appState.startedEvent, relay_}) {
            CloseHandle(handle);
        }
    }

    bool Running() const { return appState.running == 1; }
    HANDLE Feeder() const { return feeder_; }
    const std::vector<HANDLE>& Clients() const { return clients_; }

private:
    HANDLE inputDevice_ = nullptr;
    HANDLE feeder_ = INVALID_HANDLE_VALUE;
    HANDLE relay_ = nullptr;
    std::unique_ptr<CopyLoop> copyLoop_;
    std::vector<HANDLE> clients_;
};

// Reads `length` bytes from a client and checks them against the pattern.
bool ReceiveAll(HANDLE client, size_t length) {
    std::vector<BYTE> chunk(8192);
    size_t received = 0;
    while (received < length) {
        DWORD count = 0;
        if (!ReadFile(client, chunk.data(), static_cast<DWORD>(chunk.size()), &count, nullptr) ||
            count == 0) {
            return false;
        }
        for (DWORD i = 0; i < count; ++i) {
            if (chunk[i] != static_cast<BYTE>((received + i) % 251)) {
                return false;
            }
        }
        received += count;
    }
    return true;
}

void Throughput(benchmark::State& state) {
    RelayFixture relay(static_cast<int>(state.range(0)), state.range(1) != 0);
    if (!relay.Running()) {
        state.SkipWithError("the relay did not start");
        return;
    }
    const size_t length = 1 << 18;
    std::vector<BYTE> stream(length);
    for (size_t i = 0; i < length; ++i) {
        stream[i] = static_cast<BYTE>(i % 251);
    }
    for (auto _ : state) {
        std::atomic<int> complete{0};
        std::vector<std::thread> readers;
        for (HANDLE client : relay.Clients()) {
            readers.emplace_back([&, client] { complete += ReceiveAll(client, length) ? 1 : 0; });
        }
        DWORD written = 0;
        WriteFile(relay.Feeder(), stream.data(), static_cast<DWORD>(length), &written, nullptr);
        for (std::thread& reader : readers) {
            reader.join();
        }
        if (complete != static_cast<int>(relay.Clients().size())) {
            state.SkipWithError("a client lost bytes");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

void Latency(benchmark::State& state) {
    RelayFixture relay(static_cast<int>(state.range(0)), state.range(1) != 0);
    if (!relay.Running()) {
        state.SkipWithError("the relay did not start");
        return;
    }
    std::vector<double> delays;
    DWORD iteration = 0;
    for (auto _ : state) {
        // Bytes arrive at any moment of the relay's poll interval, not just after a read.
        state.PauseTiming();
        Sleep((iteration++ * 37) % StopPollInterval);
        state.ResumeTiming();
        std::vector<std::thread> readers;
        std::vector<Clock::time_point> arrivals(relay.Clients().size());
        for (size_t i = 0; i < relay.Clients().size(); ++i) {
            readers.emplace_back([&, i] {
                BYTE byte = 0;
                DWORD count = 0;
                ReadFile(relay.Clients()[i], &byte, 1, &count, nullptr);
                arrivals[i] = Clock::now();
            });
        }
        const BYTE byte = 0x24;
        DWORD written = 0;
        const Clock::time_point sent = Clock::now();
        WriteFile(relay.Feeder(), &byte, 1, &written, nullptr);
        for (std::thread& reader : readers) {
            reader.join();
        }
        for (const Clock::time_point& arrival : arrivals) {
            delays.push_back(std::chrono::duration<double, std::milli>(arrival - sent).count());
        }
    }
    std::sort(delays.begin(), delays.end());
    state.counters["median_ms"] = delays[delays.size() / 2];
    state.counters["p99_ms"] = delays[std::min(delays.size() - 1, delays.size() * 99 / 100)];
}

// Arguments: the number of clients, then 0 for the relay or 1 for the baseline copy loop.
BENCHMARK(Throughput)
    ->ArgsProduct({{1, 3, 9}, {0, 1}})
    ->ArgNames({"clients", "baseline"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(Latency)
    ->ArgsProduct({{1, 3, 9}, {0, 1}})
    ->ArgNames({"clients", "baseline"})
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    testing_support::TempFolder root("forkline-bench-root");
    testing_support::TempFolder runtime("forkline-bench-runtime");
    setenv("FORKLINE_ROOT", root.Path().c_str(), 1);
    setenv("FORKLINE_RUNTIME", runtime.Path().c_str(), 1);
    setenv("FORKLINE_PORTS", "", 1);
    setenv("FORKLINE_DISPLAY", "headless", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
