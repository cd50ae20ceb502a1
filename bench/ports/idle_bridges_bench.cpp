// CPU spent by published ports while nothing happens: bridges waiting for a program, and
// bridges whose program holds the pty open but no byte flows (the device attached). Reported as a
// share of one core over a few seconds of wall time.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "publish/port_connection.h"
#include "publish/published_port.h"

namespace {

using platform::publish::PortConnection;
using platform::publish::PortConnector;
using platform::publish::PublishedPort;

// A device that never sends anything; an interrupt ends the blocked receive.
class SilentConnection final : public PortConnection {
public:
    // Blocks until a wake or an interrupt. An interrupt yields nullopt and is checked first, so it
    // wins over pending wakes; a wake alone yields a zero-byte result.
    std::optional<size_t> Receive(std::span<uint8_t>) override {
        std::unique_lock guard(lock_);
        woken_.wait(guard, [this] { return interrupted_ || wakes_ > 0; });
        if (interrupted_) {
            return std::nullopt;
        }
        // Clears the whole count: three wakes before this point end one receive, not three.
        wakes_ = 0;
        return 0;
    }
    // Claims the full span as sent and drops it, so a sender never sees a partial write.
    size_t Send(std::span<const uint8_t> bytes) override { return bytes.size(); }
    void Wake() override {
        std::lock_guard guard(lock_);
        // Counted under the lock, so a wake that comes before the receive starts waiting still
        // ends it.
        ++wakes_;
        woken_.notify_all();
    }
    void Interrupt() override {
        std::lock_guard guard(lock_);
        // Never reset: every later receive on this connection returns nullopt at once.
        interrupted_ = true;
        woken_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable woken_;
    bool interrupted_ = false;
    int wakes_ = 0;
};

class SilentConnector final : public PortConnector {
public:
    std::unique_ptr<PortConnection> Connect() override {
        return std::make_unique<SilentConnection>();
    }
};

// User plus system time of the whole process, so work on the bridges' own threads counts too. 2 s
// and 500000 us become 2.5.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Polls up to 1000 times, 5 ms apart, so it gives up after roughly 5 s. The error_code overload
// reports a missing link as false instead of throwing.
bool WaitForLink(const std::string& link) {
    for (int i = 0; i < 1000; ++i) {
        std::error_code error;
        if (std::filesystem::is_symlink(link, error)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void IdleBridges(benchmark::State& state) {
    const int bridgeCount = static_cast<int>(state.range(0));
    const bool programsConnected = state.range(1) != 0;
    char folderTemplate[] = "/tmp/forkline-bench-XXXXXX";
    std::string folder = mkdtemp(folderTemplate);
    std::vector<std::unique_ptr<PublishedPort>> bridges;
    std::vector<int> programs;
    for (int i = 0; i < bridgeCount; ++i) {
        std::string link = folder + "/COM" + std::to_string(i);
        bridges.push_back(std::make_unique<PublishedPort>(link, std::nullopt));
        bridges.back()->Attach(std::make_unique<SilentConnector>());
        if (!WaitForLink(link)) {
            state.SkipWithError("no link");
            return;
        }
        if (programsConnected) {
            programs.push_back(open(link.c_str(), O_RDWR | O_NOCTTY));
        }
    }
    // Let every bridge settle into its wait before measuring.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (auto _ : state) {
        double cpuBefore = CpuSeconds();
        auto wallBefore = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        // Divides by the measured time, since the sleep may overrun its 3 s. For example, 0.03 CPU
        // seconds over 3 s gives 1 percent; several busy threads can exceed 100.
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        state.counters["cpu_percent_of_one_core"] = 100.0 * (CpuSeconds() - cpuBefore) / wall;
    }
    for (int program : programs) {
        close(program);
    }
    // Destroys the ports before deleting the folder their links were published in.
    bridges.clear();
    std::filesystem::remove_all(folder);
}

// Four runs: 1 and 10 bridges, each without and with programs attached. The fixed single iteration
// keeps the library from repeating the 3 s sleep.
BENCHMARK(IdleBridges)
    ->ArgsProduct({{1, 10}, {0, 1}})
    ->ArgNames({"bridges", "connected"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
