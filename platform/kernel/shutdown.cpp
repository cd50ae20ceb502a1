#include "kernel/shutdown.h"

#include <condition_variable>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::kernel {
namespace {

constexpr ShutdownStage Stages[] = {ShutdownStage::Windows, ShutdownStage::Devices,
                                    ShutdownStage::Registry, ShutdownStage::Kernel};

class Shutdown {
public:
    void Add(ShutdownStage stage, std::function<void()> step) {
        std::lock_guard guard(lock_);
        if (!atExitRegistered_) {
            atExitRegistered_ = true;
            atexit([] { RunShutdown(); });
        }
        steps_[static_cast<size_t>(stage)].push_back(std::move(step));
    }

    void Run() {
        {
            std::unique_lock guard(lock_);
            if (started_) {
                // A step that ends the process runs the at-exit call on the running thread;
                // any other thread waits until the device is down.
                if (runner_ != std::this_thread::get_id()) {
                    done_.wait(guard, [&] { return finished_; });
                }
                return;
            }
            started_ = true;
            runner_ = std::this_thread::get_id();
        }
        for (ShutdownStage stage : Stages) {
            RunStage(stage);
        }
        std::lock_guard guard(lock_);
        finished_ = true;
        done_.notify_all();
    }

private:
    // Steps are taken out of the table before they run, so a step may register more.
    void RunStage(ShutdownStage stage) {
        for (;;) {
            std::function<void()> step;
            {
                std::lock_guard guard(lock_);
                auto& steps = steps_[static_cast<size_t>(stage)];
                if (steps.empty()) {
                    return;
                }
                step = std::move(steps.back());
                steps.pop_back();
            }
            step();
        }
    }

    std::mutex lock_;
    std::condition_variable done_;
    bool atExitRegistered_ = false;
    bool started_ = false;
    bool finished_ = false;
    std::thread::id runner_;
    std::vector<std::function<void()>> steps_[std::size(Stages)];
};

Shutdown& TheShutdown() {
    // Never destroyed: it runs from an at-exit handler, after static destructors may have.
    static auto* shutdown = new Shutdown;
    return *shutdown;
}

} // namespace

void AtShutdown(ShutdownStage stage, std::function<void()> step) {
    TheShutdown().Add(stage, std::move(step));
}

void RunShutdown() {
    TheShutdown().Run();
}

} // namespace platform::kernel
