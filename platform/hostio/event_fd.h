// An eventfd that one thread signals to end another's poll().
#pragma once

namespace platform::hostio {

class EventFd {
public:
    EventFd();
    ~EventFd();
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;

    bool Valid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // Stays readable until Clear().
    void Signal();
    // Makes it unreadable again; signals given before are consumed.
    void Clear();

private:
    int fd_;
};

} // namespace platform::hostio
