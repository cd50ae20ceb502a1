// Ping-pong between two threads through our events, beside the same ping-pong through a
// bare mutex and condition variable, to keep the event path's overhead in view.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

namespace {

// The events' stand-in: an auto-reset signal on a bare mutex and condition variable.
class CondvarSignal {
public:
    void Set() {
        {
            std::lock_guard guard(lock_);
            signalled_ = true;
        }
        wakeUp_.notify_one();
    }

    void Wait() {
        std::unique_lock guard(lock_);
        wakeUp_.wait(guard, [&] { return signalled_; });
        signalled_ = false;
    }

private:
    std::mutex lock_;
    std::condition_variable wakeUp_;
    bool signalled_ = false;
};

class EventSignal {
public:
    EventSignal() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~EventSignal() { CloseHandle(event_); }
    EventSignal(const EventSignal&) = delete;
    EventSignal& operator=(const EventSignal&) = delete;

    void Set() { SetEvent(event_); }
    void Wait() { WaitForSingleObject(event_, INFINITE); }

private:
    HANDLE event_;
};

// One iteration is one round trip: this thread sets ping and waits for the partner's pong.
template <typename Signal> void PingPong(benchmark::State& state) {
    Signal ping;
    Signal pong;
    std::atomic<bool> done{false};
    std::thread partner([&] {
        for (;;) {
            ping.Wait();
            if (done.load()) {
                return;
            }
            pong.Set();
        }
    });
    for (auto _ : state) {
        ping.Set();
        pong.Wait();
    }
    done = true;
    ping.Set();
    partner.join();
}

void BM_EventPingPong(benchmark::State& state) {
    PingPong<EventSignal>(state);
}

void BM_CondvarPingPong(benchmark::State& state) {
    PingPong<CondvarSignal>(state);
}

// Repeated, and compared by the median, because the round trip depends on the scheduler
// and the machine is rarely idle.
constexpr int Repetitions = 9;
BENCHMARK(BM_EventPingPong)->UseRealTime()->Repetitions(Repetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_CondvarPingPong)->UseRealTime()->Repetitions(Repetitions)->ReportAggregatesOnly(true);

// Remembers each benchmark's median time per round trip so that main can print the ratio.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto event = reporter.times.find("BM_EventPingPong");
    auto condvar = reporter.times.find("BM_CondvarPingPong");
    if (event != reporter.times.end() && condvar != reporter.times.end() && condvar->second > 0) {
        printf("ratio event_pingpong_vs_condvar: %.2f\n", event->second / condvar->second);
    }
    benchmark::Shutdown();
    return 0;
}
