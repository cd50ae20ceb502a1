// The relay end to end over host ptys: a pty-backed built-in port as the input, fed from the
// pty's master, and the published ptys of the virtual output ports, read by host readers.
// Beside it, in the same run, a plain poll() loop that fans one pty out to N ptys.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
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

// Must agree with the COM1 entry that main puts into FORKLINE_PORTS.
const int InputPort = 1;
const DWORD WaitLimit = 20000;
// Leaves out 1 because that is the input. The nine entries are also the upper limit for the
// readers argument, which indexes this array without a check.
const int OutputPorts[] = {0, 2, 3, 4, 5, 6, 7, 8, 9};

// Opened by main before the benchmarks run and closed by it afterwards; the relay runs share it
// and must not close it.
int inputMaster = -1;
std::string runtimeFolder;

// Starts from the current settings and changes only what raw mode needs. The test pattern holds
// byte values 0 to 250, among them newline, carriage return and control characters, which a
// terminal in its default mode would translate, echo or act on.
void MakeRaw(int fd) {
    termios settings{};
    tcgetattr(fd, &settings);
    cfmakeraw(&settings);
    tcsetattr(fd, TCSANOW, &settings);
}

// A write may take only part of the bytes, so the loop moves on by what was accepted. EINTR and
// EAGAIN are retried at once, without a pause; another error ends it with false, perhaps after
// some bytes went out.
bool WriteAll(int fd, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return false;
        }
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// Reads `length` bytes of the pattern from fd; false on a wrong byte or a silence of 5 s.
bool ReceivePattern(int fd, size_t length) {
    std::vector<uint8_t> chunk(65536);
    size_t received = 0;
    while (received < length) {
        pollfd ready{fd, POLLIN, 0};
        // The 5 s limit starts anew for each chunk, so a slow but steady stream does not time out.
        if (poll(&ready, 1, 5000) <= 0) {
            return false;
        }
        ssize_t count = read(fd, chunk.data(), chunk.size());
        if (count <= 0) {
            return false;
        }
        for (ssize_t i = 0; i < count; ++i) {
            // The expected value follows from the position in the whole stream, not in the chunk.
            // Since 251 does not divide the usual buffer sizes, a lost block shows: dropping 4096
            // bytes shifts the pattern by 4096 % 251 = 80.
            if (chunk[i] != static_cast<uint8_t>((received + i) % 251)) {
                return false;
            }
        }
        received += static_cast<size_t>(count);
    }
    return true;
}

// Waits for one byte and returns when it came, or nothing after 5 s.
bool ReceiveOne(int fd, Clock::time_point& arrival) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 5000) <= 0) {
        return false;
    }
    uint8_t byte = 0;
    if (read(fd, &byte, 1) != 1) {
        return false;
    }
    // Taken right after the read; on failure the caller's value stays as it was.
    arrival = Clock::now();
    return true;
}

// The way from the input to the readers: either the relay with its published ports, or the
// baseline poll() loop over plain ptys.
class FanOut {
public:
    virtual ~FanOut() = default;
    // Callers test this before WarmUp, which already uses the feeder and the readers.
    virtual bool Ready() const = 0;
    virtual int Feeder() const = 0;
    virtual const std::vector<int>& Readers() const = 0;

    // Sends bytes until every reader got one, so the way is open before measuring.
    bool WarmUp() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const uint8_t probe = 0x55;
            WriteAll(Feeder(), &probe, 1);
            bool all = true;
            for (int reader : Readers()) {
                Clock::time_point arrival;
                // ReceiveOne stands before the && so that it runs for each reader even after one
                // has failed; the other way round, the remaining readers would keep their probe
                // byte.
                all = ReceiveOne(reader, arrival) && all;
            }
            if (all) {
                // Probes from earlier attempts may arrive late, and a leftover 0x55 would be taken
                // for the start of the measured data.
                Drain();
                return true;
            }
        }
        return false;
    }

private:
    void Drain() {
        // Gives bytes still on their way time to arrive, because the polls below do not wait and
        // stop at the first moment a reader has nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (int reader : Readers()) {
            uint8_t chunk[4096];
            while (true) {
                pollfd ready{reader, POLLIN, 0};
                if (poll(&ready, 1, 0) <= 0 || read(reader, chunk, sizeof(chunk)) <= 0) {
                    break;
                }
            }
        }
    }
};

class RelayFanOut final : public FanOut {
public:
    explicit RelayFanOut(int outputs) {
        // appState outlives a single run, so the ports of the previous run are dropped first.
        appState.outputPorts = PortList();
        for (int i = 0; i < outputs; ++i) {
            RegisterVirtualPort(OutputPorts[i]);
            appState.outputPorts.Append(static_cast<BYTE>(OutputPorts[i]));
        }
        settings.inputPort = InputPort;
        settings.baudIndex = 12;
        // Both events exist before the thread that works with them is started.
        appState.stopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        appState.startedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        relay_ = CreateThread(nullptr, 0, RelayThreadMain, nullptr, 0, nullptr);
        WaitForSingleObject(appState.startedEvent, WaitLimit);
        // Leaves the reader list empty; Ready then reports false because of the same flag.
        if (appState.running != 1) {
            return;
        }
        for (int i = 0; i < outputs; ++i) {
            std::string link = runtimeFolder + "/COM" + std::to_string(OutputPorts[i]);
            int reader = -1;
            // The link may not be there yet, so opening is retried for about 5 s. If it never
            // succeeds, -1 goes into the list and Ready finds it.
            for (int attempt = 0; attempt < 1000 && reader < 0; ++attempt) {
                reader = open(link.c_str(), O_RDWR | O_NOCTTY);
                if (reader < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
            MakeRaw(reader);
            readers_.push_back(reader);
        }
    }

    ~RelayFanOut() override {
        for (int reader : readers_) {
            close(reader);
        }
        // Created before the stop request goes out, so that the event exists by the time the relay
        // can react to it.
        appState.stoppedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        EventModify(appState.stopEvent, EVENT_SET);
        appState.running = 0;
        WaitForSingleObject(appState.stoppedEvent, WaitLimit);
        WaitForSingleObject(relay_, WaitLimit);
        // The handles are closed only after both waits, each limited to WaitLimit.
        for (HANDLE handle :
             {appState.stoppedEvent, appState.stopEvent, appState.startedEvent, relay_}) {
            CloseHandle(handle);
        }
    }

    bool Ready() const override {
        return appState.running == 1 &&
               std::find(readers_.begin(), readers_.end(), -1) == readers_.end();
    }
    int Feeder() const override { return inputMaster; }
    const std::vector<int>& Readers() const override { return readers_; }

private:
    HANDLE relay_ = nullptr;
    std::vector<int> readers_;
};

// One pty in, N ptys out, copied by a poll() loop with no poll interval.
class PollFanOut final : public FanOut {
public:
    // The two sides are mirrored: the benchmark writes to the input's master and the loop reads
    // its slave, while the loop writes to each output's master and the benchmark reads the slave.
    explicit PollFanOut(int outputs) {
        int slave = -1;
        openpty(&feeder_, &slave, nullptr, nullptr, nullptr);
        MakeRaw(slave);
        source_ = slave;
        for (int i = 0; i < outputs; ++i) {
            int master = -1;
            int reader = -1;
            openpty(&master, &reader, nullptr, nullptr, nullptr);
            MakeRaw(reader);
            sinks_.push_back(master);
            readers_.push_back(reader);
        }
        // The copier polls without a time limit, so it needs a descriptor that can wake it. The
        // pipe and the lists must be complete before the thread starts, since Copy uses them
        // without a lock.
        pipe(stopPipe_);
        copier_ = std::thread([this] { Copy(); });
    }

    ~PollFanOut() override {
        const char stop = 1;
        write(stopPipe_[1], &stop, 1);
        // Joined before anything is closed, so the copier does not work on a closed or reused
        // descriptor.
        copier_.join();
        for (int fd : readers_) {
            close(fd);
        }
        for (int fd : sinks_) {
            close(fd);
        }
        close(source_);
        close(feeder_);
        close(stopPipe_[0]);
        close(stopPipe_[1]);
    }

    bool Ready() const override { return true; }
    int Feeder() const override { return feeder_; }
    const std::vector<int>& Readers() const override { return readers_; }

private:
    void Copy() {
        std::vector<uint8_t> chunk(4096);
        while (true) {
            pollfd ready[2] = {{source_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            // A stop request wins over input that is ready at the same time; those bytes are not
            // copied.
            if (poll(ready, 2, -1) <= 0 || (ready[1].revents & POLLIN)) {
                return;
            }
            ssize_t count = read(source_, chunk.data(), chunk.size());
            if (count <= 0) {
                return;
            }
            // The sinks are served in turn with blocking writes, so one reader that stops draining
            // its pty holds up the others too.
            for (int sink : sinks_) {
                WriteAll(sink, chunk.data(), static_cast<size_t>(count));
            }
        }
    }

    int feeder_ = -1;
    int source_ = -1;
    std::vector<int> sinks_;
    std::vector<int> readers_;
    int stopPipe_[2] = {-1, -1};
    std::thread copier_;
};

std::unique_ptr<FanOut> MakeFanOut(const benchmark::State& state) {
    const int outputs = static_cast<int>(state.range(0));
    if (state.range(1) != 0) {
        return std::make_unique<PollFanOut>(outputs);
    }
    return std::make_unique<RelayFanOut>(outputs);
}

void PtyThroughput(benchmark::State& state) {
    std::unique_ptr<FanOut> fanOut = MakeFanOut(state);
    // The order matters: WarmUp runs only if Ready was true.
    if (!fanOut->Ready() || !fanOut->WarmUp()) {
        state.SkipWithError("the way to the readers did not open");
        return;
    }
    const size_t length = 1 << 20;
    std::vector<uint8_t> stream(length);
    for (size_t i = 0; i < length; ++i) {
        // Must be the same formula that ReceivePattern checks.
        stream[i] = static_cast<uint8_t>(i % 251);
    }
    for (auto _ : state) {
        std::atomic<int> complete{0};
        std::vector<std::thread> readers;
        for (int reader : fanOut->Readers()) {
            // The readers start before the write because a pty buffers far less than 1 MiB, and
            // the write would block with nobody draining. The descriptor is captured by value, as
            // the loop variable is gone when the thread uses it.
            readers.emplace_back([&, reader] { complete += ReceivePattern(reader, length); });
        }
        WriteAll(fanOut->Feeder(), stream.data(), length);
        for (std::thread& reader : readers) {
            reader.join();
        }
        if (complete != static_cast<int>(fanOut->Readers().size())) {
            state.SkipWithError("a reader lost bytes");
            return;
        }
    }
    // Each byte counts once however many readers got it: three iterations give 3 MiB for one
    // reader and for nine.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}

void PtyLatency(benchmark::State& state) {
    std::unique_ptr<FanOut> fanOut = MakeFanOut(state);
    if (!fanOut->Ready() || !fanOut->WarmUp()) {
        state.SkipWithError("the way to the readers did not open");
        return;
    }
    std::vector<double> delays;
    unsigned iteration = 0;
    for (auto _ : state) {
        // Bytes arrive at any moment of the relay's poll interval.
        state.PauseTiming();
        // Gives pauses of 0, 37, 74, 11 ms and so on. As 37 and 100 share no factor, the 50
        // iterations all get different ones.
        std::this_thread::sleep_for(std::chrono::milliseconds((iteration++ * 37) % 100));
        state.ResumeTiming();
        // Sized in advance so that each thread writes its own element and needs no lock.
        std::vector<Clock::time_point> arrivals(fanOut->Readers().size());
        std::vector<std::thread> readers;
        for (size_t i = 0; i < fanOut->Readers().size(); ++i) {
            readers.emplace_back([&, i] { ReceiveOne(fanOut->Readers()[i], arrivals[i]); });
        }
        const uint8_t byte = 0x24;
        // Read after the threads were created, so their start-up is not part of the delay, though
        // it is part of the iteration time.
        const Clock::time_point sent = Clock::now();
        WriteAll(fanOut->Feeder(), &byte, 1);
        for (std::thread& reader : readers) {
            reader.join();
        }
        for (const Clock::time_point& arrival : arrivals) {
            // Each reader adds its own sample: nine readers over 50 iterations give 450.
            delays.push_back(std::chrono::duration<double, std::milli>(arrival - sent).count());
        }
    }
    std::sort(delays.begin(), delays.end());
    // With 50 sorted samples this picks index 25 and the next line index 49, the largest; with 450
    // they are 225 and 445.
    state.counters["median_ms"] = delays[delays.size() / 2];
    state.counters["p99_ms"] = delays[std::min(delays.size() - 1, delays.size() * 99 / 100)];
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU of the whole process (relay, bridges, port driver) while readers wait and no byte
// flows, as a share of one core.
void PtyIdleCpu(benchmark::State& state) {
    std::unique_ptr<FanOut> fanOut = MakeFanOut(state);
    if (!fanOut->Ready() || !fanOut->WarmUp()) {
        state.SkipWithError("the way to the readers did not open");
        return;
    }
    double share = 0;
    for (auto _ : state) {
        const double cpuBefore = CpuSeconds();
        const Clock::time_point wallBefore = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
        // 0.06 s of CPU over 3 s gives 0.02, reported as 2 percent.
        share = (CpuSeconds() - cpuBefore) / wall;
    }
    state.counters["cpu_percent"] = share * 100;
}

// Arguments: the number of readers, then 0 for the relay or 1 for the poll() baseline.
BENCHMARK(PtyThroughput)
    ->ArgsProduct({{1, 3, 9}, {0, 1}})
    ->ArgNames({"readers", "baseline"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Runs only the relay with nine readers; there is no baseline run for idle CPU.
BENCHMARK(PtyIdleCpu)
    ->ArgsProduct({{9}, {0}})
    ->ArgNames({"readers", "baseline"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The fixed iteration count also fixes the number of samples behind the percentiles.
BENCHMARK(PtyLatency)
    ->ArgsProduct({{1, 3, 9}, {0, 1}})
    ->ArgNames({"readers", "baseline"})
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    testing_support::TempFolder root("forkline-bench-root");
    testing_support::TempFolder runtime("forkline-bench-runtime");
    runtimeFolder = runtime.Path();
    // Kept open until the end of main: on Linux a pty hangs up when its last slave descriptor
    // closes, and this one keeps the input alive between runs.
    int inputSlave = -1;
    char inputName[256] = {};
    if (openpty(&inputMaster, &inputSlave, inputName, nullptr, nullptr) != 0) {
        return 1;
    }
    // On Linux, settings made through the master apply to the pair's slave side.
    MakeRaw(inputMaster);
    std::string ports = std::string("COM1=") + inputName;
    // The environment must be complete before ActivateDeviceEx below boots the device.
    setenv("FORKLINE_ROOT", root.Path().c_str(), 1);
    setenv("FORKLINE_RUNTIME", runtime.Path().c_str(), 1);
    setenv("FORKLINE_PORTS", ports.c_str(), 1);
    setenv("FORKLINE_DISPLAY", "headless", 1);
    // Boots the device: its built-in ports and the publishing of virtual ports.
    ActivateDeviceEx(TEXT("Drivers\\NoSuchDevice"), nullptr, 0, nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    close(inputSlave);
    close(inputMaster);
    return 0;
}
