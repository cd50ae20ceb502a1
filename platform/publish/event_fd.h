// An eventfd that one thread signals to end another's poll().
#pragma once

namespace platform::publish {

class EventFd {
public:
    EventFd();
    ~EventFd();
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;

    bool Valid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // Stays readable from now on.
    void Signal();

private:
    int fd_;
};

} // namespace platform::publish
