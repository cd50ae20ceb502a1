// The bridge's opener of the device while a program holds the port, and the one thread
// that makes every call on it: it takes the device's bytes as the sink has room for them
// and sends the program's bytes in between. A call that waits (the wait for data, a write
// waiting for room) never overlaps another, so neither direction can refuse or end the
// other; what the device does not take within a short time is dropped, as a line that
// nobody reads drops what is sent on it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "hostio/event_fd.h"
#include "publish/port_connection.h"
#include "publish/stream_sink.h"

namespace platform::publish {

class DeviceSession {
public:
    DeviceSession(std::unique_ptr<PortConnection> connection, StreamSink& sink);
    // Ends the session: the device hears that the program went away, the opener is closed
    // and the sink hears that the stream has ended.
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // From the bridge's loop: the program's bytes for the device. What does not fit in
    // the bounded queue is dropped; the program is never held up.
    void QueueForDevice(std::span<const uint8_t> bytes);
    // Queued bytes not yet taken by the session's thread. While there are, the loop calls
    // RepeatWake() now and then: a wake that comes just before the thread starts to wait
    // is lost.
    bool SendPending();
    void RepeatWake();
    // The session's thread has left (the device failed or went away).
    bool Ended() const { return done_.load(); }

private:
    void Run();
    // Hands what the sink has room for to it; false when it had none.
    bool DeliverHeld();
    void SendQueued();
    void WaitForRoom();
    void Stop();

    std::unique_ptr<PortConnection> connection_;
    StreamSink& sink_;
    std::mutex lock_;
    std::vector<uint8_t> outbox_; // guarded by lock_
    // Received from the device and not yet taken by the sink (the session's thread only).
    std::vector<uint8_t> held_;
    // Waits for room in a row since the sink last took bytes (the session's thread only).
    int roomWaits_ = 0;
    hostio::EventFd wake_;
    // wake_ may be signalled: set before each Signal, taken before its Clear.
    std::atomic<bool> wakeSignalled_{false};
    int roomWatch_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> done_{false};
    std::mutex doneLock_;
    std::condition_variable doneChanged_;
    std::thread thread_;
};

} // namespace platform::publish
