// Saving once per burst of changes: a thread of its own runs the save when the changes have
// paused for a moment, or at the latest a little while after the first of them, so a run of
// key closes costs one write of the file instead of one each.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::registry {

class CoalescedSaver {
public:
    using Clock = std::chrono::steady_clock;

    // `save` runs on the saver's thread, never while a lock of the saver is held.
    CoalescedSaver(std::function<void()> save, Clock::duration quietPeriod,
                   Clock::duration longestDelay);
    CoalescedSaver(const CoalescedSaver&) = delete;
    CoalescedSaver& operator=(const CoalescedSaver&) = delete;

    // A change was made: a save follows. The thread starts with the first request. False
    // once the saver has stopped: then the caller saves itself.
    bool Request();

    // Ends the thread; a save it has not started yet is left to the caller.
    void Stop();

private:
    void Run();

    const std::function<void()> save_;
    const Clock::duration quietPeriod_;
    const Clock::duration longestDelay_;

    std::mutex lock_;
    std::condition_variable changed_;
    bool requested_ = false;
    bool stopped_ = false;
    Clock::time_point firstRequest_;
    Clock::time_point lastRequest_;
    std::thread thread_;
};

} // namespace platform::registry
