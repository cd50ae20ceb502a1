/*
 * Runs posted callbacks one at a time on a worker thread. Callers append at the back of the queue
 * while Run takes from the front, and mutex_ guards both the queue and the stop flag.
 */
#include "display/input_forwarder.h"

namespace platform::display {

// The thread is the last member declared, so the mutex, condition and queue that Run uses exist
// before it starts.
InputForwarder::InputForwarder() : worker_([this] { Run(); }) {}

InputForwarder::~InputForwarder() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    worker_.join();
}

void InputForwarder::Post(std::function<void()> delivery) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({std::move(delivery), false});
    }
    wake_.notify_one();
}

void InputForwarder::PostMove(std::function<void()> delivery) {
    {
        std::lock_guard lock(mutex_);
        // Only the last item is checked, so order holds: move, press, move keeps all three. A
        // replacement needs no wake-up, as the queue was already non-empty.
        if (!queue_.empty() && queue_.back().move) {
            queue_.back().delivery = std::move(delivery);
            return;
        }
        queue_.push_back({std::move(delivery), true});
    }
    wake_.notify_one();
}

void InputForwarder::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) {
            return;
        }
        std::function<void()> delivery = std::move(queue_.front().delivery);
        queue_.pop_front();
        // The lock is dropped during delivery, so posting never waits for a slow receiver.
        lock.unlock();
        delivery();
        lock.lock();
    }
}

} // namespace platform::display
