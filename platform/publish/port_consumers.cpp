#include "publish/port_consumers.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "publish/pacing.h"

namespace platform::publish {
namespace {

int WatchRoomOf(const StreamSink* sink) {
    if (sink == nullptr || sink->RoomFd() < 0) {
        return -1;
    }
    int watch = epoll_create1(EPOLL_CLOEXEC);
    epoll_event room{};
    room.events = EPOLLOUT | EPOLLET;
    if (watch >= 0 && epoll_ctl(watch, EPOLL_CTL_ADD, sink->RoomFd(), &room) != 0) {
        close(watch);
        watch = -1;
    }
    return watch;
}

} // namespace

PortConsumers::PortConsumers(PortNetwork network) : network_(network) {
    if (network_.tcp) {
        network_.tcp->SetClientsChanged([this](bool) { networkChanged_.Signal(); });
    }
}

PortConsumers::~PortConsumers() {
    if (network_.tcp) {
        network_.tcp->SetClientsChanged({});
    }
    if (programWatch_ >= 0) {
        close(programWatch_);
    }
}

void PortConsumers::SetProgramSink(StreamSink* sink) {
    std::lock_guard guard(lock_);
    program_ = sink;
    programFullSince_.reset();
    if (programWatch_ >= 0) {
        close(programWatch_);
    }
    programWatch_ = network_.tcp || network_.HasUnpaced() ? WatchRoomOf(sink) : -1;
}

// While the program paces the stream and has no room, Room() waits a ProgramRoomWait at most
// for its line to take more (the device session's own wait for room does not see the line).
size_t PortConsumers::AwaitProgramRoom() {
    const Clock::time_point deadline = Clock::now() + ProgramRoomWait;
    while (programWatch_ >= 0) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        epoll_event event{};
        int ready = epoll_wait(programWatch_, &event, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        size_t room = program_->Room();
        if (room > 0 || ready == 0) {
            return room;
        }
    }
    return 0;
}

bool PortConsumers::NetworkWants() const {
    return network_.HasUnpaced() || (network_.tcp && network_.tcp->ClientCount() > 0);
}

size_t PortConsumers::Room() {
    std::lock_guard guard(lock_);
    const bool tcp = network_.tcp && network_.tcp->ClientCount() > 0;
    const bool network = tcp || network_.HasUnpaced();
    programRoom_ = program_ ? program_->Room() : 0;
    if (program_ && programRoom_ == 0 && network) {
        programRoom_ = AwaitProgramRoom();
    }
    if (!program_ || programRoom_ > 0) {
        programFullSince_.reset();
    } else if (!programFullSince_) {
        programFullSince_ = Clock::now();
    }
    pacedByProgram_ = program_ && (!network || programRoom_ > 0 ||
                                   Clock::now() - *programFullSince_ < ProgramStallLimit);
    // The pace is the slowest pacing member's; UDP and MQTT never wait and pace nothing.
    if (pacedByProgram_) {
        return tcp ? std::min(programRoom_, network_.tcp->Room()) : programRoom_;
    }
    if (tcp) {
        return network_.tcp->Room();
    }
    return network_.udp ? network_.udp->Room() : network_.mqtt ? network_.mqtt->Room() : 0;
}

size_t PortConsumers::DeliverToNetwork(std::span<const uint8_t> bytes) {
    // Each network consumer takes everything: what its clients cannot hold is theirs to
    // lose.
    if (network_.tcp && network_.tcp->ClientCount() > 0) {
        network_.tcp->Deliver(bytes);
    }
    if (network_.udp) {
        network_.udp->Deliver(bytes);
    }
    if (network_.mqtt) {
        network_.mqtt->Deliver(bytes);
    }
    return bytes.size();
}

size_t PortConsumers::Deliver(std::span<const uint8_t> bytes) {
    std::lock_guard guard(lock_);
    const size_t fits = program_ ? std::min(bytes.size(), programRoom_) : 0;
    const size_t programTook = fits > 0 ? program_->Deliver(bytes.first(fits)) : 0;
    if (pacedByProgram_) {
        // The network gets what the program took; the rest comes again with the next call.
        DeliverToNetwork(bytes.first(programTook));
        return programTook;
    }
    // A stalled program, or none: it loses what it could not take. With nobody at all
    // (the last consumer went just now) the bytes are dropped.
    return DeliverToNetwork(bytes);
}

int PortConsumers::RoomFd() const {
    // The program's room is waited for in Room() where there are network consumers.
    if (network_.tcp) {
        return network_.tcp->RoomFd();
    }
    if (network_.HasUnpaced()) {
        return -1;
    }
    std::lock_guard guard(lock_);
    return program_ ? program_->RoomFd() : -1;
}

void PortConsumers::EndOfStream() {
    if (network_.udp) {
        network_.udp->EndOfStream();
    }
    if (network_.mqtt) {
        network_.mqtt->EndOfStream();
    }
}

} // namespace platform::publish
