// Bytes per second from one opener of a virtual port to the other, beside the same
// transfer over a host pseudo-terminal pair in raw mode, and the wake-up latency of a
// blocked reader on both.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "device_context.h"
#include "forkcom.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int LatencySamples = 2000;
constexpr BYTE Sample = 0x24; // the byte whose wake-up is timed

// A device with two openers; the reader's reads wait without limit.
class VirtualPort {
public:
    VirtualPort() {
        device_ = COM_Init(nullptr, nullptr);
        writer_ = COM_Open(device_, 0, 0);
        reader_ = COM_Open(device_, 0, 0);
        COMMTIMEOUTS blocking{0, 0, 0, 0, 0};
        COM_IOControl(reader_, IOCTL_SERIAL_SET_TIMEOUTS, reinterpret_cast<PBYTE>(&blocking),
                      sizeof(blocking), nullptr, 0, nullptr);
    }
    ~VirtualPort() { COM_Deinit(device_); }

    DWORD Write(const BYTE* bytes, DWORD count) { return COM_Write(writer_, bytes, count); }
    DWORD Read(BYTE* bytes, DWORD count) { return COM_Read(reader_, bytes, count); }
    bool ReaderBlocked() const {
        OpenContext* context = AsOpenContext(reader_);
        EnterCriticalSection(&context->device->lock);
        const bool blocked = context->readBusy != 0;
        LeaveCriticalSection(&context->device->lock);
        return blocked;
    }
    // Ends a blocked read: the reader sees 0xFFFFFFFF.
    void WakeReader() { COM_IOControl(reader_, IOCTL_PSL_NOTIFY, nullptr, 0, nullptr, 0, nullptr); }

private:
    DWORD_PTR device_ = 0;
    DWORD_PTR writer_ = 0;
    DWORD_PTR reader_ = 0;
};

// A host pseudo-terminal pair, both ends raw: bytes pass unchanged and unbuffered by line.
class PtyPair {
public:
    PtyPair() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master_);
        unlockpt(master_);
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        for (int fd : {master_, slave_}) {
            termios settings{};
            tcgetattr(fd, &settings);
            cfmakeraw(&settings);
            settings.c_cc[VMIN] = 1;
            settings.c_cc[VTIME] = 0;
            tcsetattr(fd, TCSANOW, &settings);
        }
    }
    ~PtyPair() {
        close(slave_);
        close(master_);
    }
    bool Valid() const { return master_ >= 0 && slave_ >= 0; }

    ssize_t Write(const BYTE* bytes, size_t count) { return write(master_, bytes, count); }
    ssize_t Read(BYTE* bytes, size_t count) { return read(slave_, bytes, count); }
    // Ends a blocked read with a last byte the reader recognises.
    void WakeReader() {
        const BYTE stop = 0;
        write(master_, &stop, 1);
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

// Ends the reader thread, which runs `readLoop` until `done`. A wake-up ends only a read
// that is already waiting, so it is repeated until the reader has seen `done` and left.
template <typename Port, typename ReadLoop> class ReaderThread {
public:
    ReaderThread(Port& port, ReadLoop readLoop)
        : port_(port), thread_([this, readLoop] {
              while (!done_) {
                  readLoop();
              }
              left_ = true;
          }) {}
    ~ReaderThread() {
        done_ = true;
        while (!left_) {
            port_.WakeReader();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        thread_.join();
    }

private:
    Port& port_;
    std::atomic<bool> done_{false};
    std::atomic<bool> left_{false};
    std::thread thread_;
};

// Writes chunks of the benchmark's size while a reader thread drains the other end; every
// written byte counts once it was accepted.
template <typename Port, typename WriteAll>
void Transfer(benchmark::State& state, Port& port, WriteAll writeAll) {
    const size_t chunk = static_cast<size_t>(state.range(0));
    std::vector<BYTE> bytes(chunk, 0x5A);
    std::atomic<uint64_t> received{0};
    std::vector<BYTE> buffer(8192);
    uint64_t sent = 0;
    {
        ReaderThread reader(port, [&] {
            const auto got = port.Read(buffer.data(), static_cast<DWORD>(buffer.size()));
            if (got > 0 && got != static_cast<decltype(got)>(0xFFFFFFFFu)) {
                received += static_cast<uint64_t>(got);
            }
        });
        for (auto _ : state) {
            writeAll(bytes.data(), chunk);
            sent += chunk;
        }
        // Let the reader take what is still queued before it is stopped.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (received < sent && Clock::now() < deadline) {
            std::this_thread::yield();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(sent));
}

void DriverThroughput(benchmark::State& state) {
    VirtualPort port;
    Transfer(state, port, [&](const BYTE* bytes, size_t count) {
        port.Write(bytes, static_cast<DWORD>(count));
    });
}

void PtyThroughput(benchmark::State& state) {
    PtyPair pty;
    if (!pty.Valid()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    Transfer(state, pty, [&](const BYTE* bytes, size_t count) {
        size_t done = 0;
        while (done < count) {
            const ssize_t wrote = pty.Write(bytes + done, count - done);
            if (wrote > 0) {
                done += static_cast<size_t>(wrote);
            }
        }
    });
}

// One byte written to a reader that is blocked waiting for it; the time from the write
// to the reader's return, reported as median and 99th percentile.
template <typename Port, typename Blocked>
void WakeLatency(benchmark::State& state, Port& port, Blocked readerBlocked) {
    std::vector<double> samples;
    samples.reserve(LatencySamples);
    std::atomic<int64_t> writtenAt{0};
    std::atomic<int> returned{0};
    {
        BYTE received = 0;
        ReaderThread reader(port, [&] {
            const auto got = port.Read(&received, 1);
            if (got == 1 && received == Sample) { // not the pty's stop byte
                const int64_t now = Clock::now().time_since_epoch().count();
                samples.push_back(static_cast<double>(now - writtenAt) / 1000.0);
                ++returned;
            }
        });
        for (auto _ : state) {
            const int before = returned;
            while (!readerBlocked()) {
                std::this_thread::yield();
            }
            writtenAt = Clock::now().time_since_epoch().count();
            port.Write(&Sample, 1);
            while (returned == before) {
                std::this_thread::yield();
            }
        }
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["median_us"] = samples[samples.size() / 2];
        state.counters["p99_us"] = samples[samples.size() * 99 / 100];
    }
}

void DriverWakeLatency(benchmark::State& state) {
    VirtualPort port;
    WakeLatency(state, port, [&] { return port.ReaderBlocked(); });
}

void PtyWakeLatency(benchmark::State& state) {
    PtyPair pty;
    if (!pty.Valid()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    // A pty reader's wait cannot be seen from outside; give it time to reach read().
    WakeLatency(state, pty, [] {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return true;
    });
}

} // namespace

BENCHMARK(DriverThroughput)->Arg(100)->Arg(4096)->UseRealTime();
BENCHMARK(PtyThroughput)->Arg(100)->Arg(4096)->UseRealTime();
BENCHMARK(DriverWakeLatency)->Iterations(LatencySamples)->UseRealTime();
BENCHMARK(PtyWakeLatency)->Iterations(LatencySamples)->UseRealTime();

BENCHMARK_MAIN();
