// Hands input from the host window to the window system on a thread of its own, in order,
// so that a device thread that is slow to take it (or blocked) never stalls the host window.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::display {

class InputForwarder {
public:
    InputForwarder();
    ~InputForwarder(); // delivers what is queued no more; waits for the delivery under way
    InputForwarder(const InputForwarder&) = delete;
    InputForwarder& operator=(const InputForwarder&) = delete;

    void Post(std::function<void()> delivery);
    // A stylus move replaces a move still waiting, so a slow receiver sees the latest place.
    void PostMove(std::function<void()> delivery);

private:
    struct Item {
        std::function<void()> delivery;
        bool move = false;
    };
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Item> queue_;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace platform::display
