// The receiving side of a host tty: a thread of its own reads whatever arrives, in large
// reads, into the port's receive queue while the program does something else, as a UART's
// driver fills its buffer between the program's reads. What the program finds after a
// pause therefore does not depend on the host tty's small line buffer. Once the queue is
// full the thread stops reading: the host tty keeps the rest and holds the sender back
// where the line can (flow control, or a pty's writer), or counts an overrun (see
// line_errors.h).
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "hostio/event_fd.h"
#include "ports/hostserial/receive_queue.h"

namespace platform::ports {

class TtyReceiver {
public:
    // Told once, with the errno value (0 for a hang-up), when the line is found gone.
    using LineGone = std::function<void(int error)>;

    // Reads `fd` (a non-blocking tty, which stays the caller's) into a queue of `capacity`.
    TtyReceiver(int fd, size_t capacity, LineGone lineGone);
    // Stops the thread; the descriptor is not touched afterwards.
    ~TtyReceiver();
    TtyReceiver(const TtyReceiver&) = delete;
    TtyReceiver& operator=(const TtyReceiver&) = delete;

    // False when the thread or its eventfds could not be made.
    bool Running() const { return running_; }

    // Moves queued bytes into `buffer`, or when none are queued what the tty holds; 0 when
    // none are there. Nothing when the line is gone (hung up, unplugged) and every byte
    // received before that has been taken.
    std::optional<size_t> Take(std::span<BYTE> buffer);
    // The number of queued bytes, nothing as for Take.
    std::optional<size_t> Available();
    // Discards what is queued and what the host tty holds.
    bool Discard();

    // Readable while bytes are queued or the line is gone.
    int ReadyFd() const { return ready_.Fd(); }
    // Readable once the line is gone.
    int GoneFd() const { return gone_.Fd(); }

private:
    void Run();
    // Waits until the tty has bytes or hangs up (true) or the receiver stops (false), or,
    // while the queue is full, until a reader made room.
    bool WaitForInput(bool queueFull);
    // The rest, under lock_. A reader reads the tty itself only while nothing is queued and
    // the thread is not reading it, so bytes leave the tty, the queue and the reader's
    // buffer in the order they came.
    // Bytes read at once (0: none there); nothing when the line is gone, which it marks.
    std::optional<size_t> ReadTty(std::span<BYTE> buffer);
    // Reads into the queue's room, leaving the lock while the tty is read, so a reader
    // takes what is queued meanwhile.
    void FillQueue(std::unique_lock<std::mutex>& guard);
    // A queue that was full has room enough to be read into again.
    bool RoomToRefill() const;
    void MarkGone(int error);

    const int fd_;
    const LineGone reportGone_;
    hostio::EventFd stop_;
    hostio::EventFd room_;  // signalled by a take while the thread waits for room
    hostio::EventFd ready_; // signalled exactly while bytes are queued or the line is gone
    hostio::EventFd gone_;

    std::mutex lock_; // guards everything below and the levels of the flags
    std::condition_variable readEnded_;
    ReceiveQueue queue_;
    bool lineGone_ = false;
    bool waitingForRoom_ = false;
    // The thread is reading the tty into the queue's room; a Discard meanwhile drops what
    // that read gets.
    bool receiving_ = false;
    bool discardedWhileReceiving_ = false;

    bool running_ = false;
    std::thread thread_;
};

} // namespace platform::ports
