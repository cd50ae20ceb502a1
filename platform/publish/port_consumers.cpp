#include "publish/port_consumers.h"

#include <algorithm>

namespace platform::publish {

PortConsumers::PortConsumers(PortNetwork network) : network_(network) {
    if (network_.tcp) {
        network_.tcp->SetClientsChanged([this](bool) { networkChanged_.Signal(); });
    }
}

PortConsumers::~PortConsumers() {
    if (network_.tcp) {
        network_.tcp->SetClientsChanged({});
    }
}

void PortConsumers::SetProgramSink(StreamSink* sink) {
    std::lock_guard guard(lock_);
    program_ = sink;
    programFullSince_.reset();
}

bool PortConsumers::NetworkWants() const {
    return network_.udp != nullptr || (network_.tcp && network_.tcp->ClientCount() > 0);
}

size_t PortConsumers::Room() {
    std::lock_guard guard(lock_);
    const bool program = program_ != nullptr;
    programRoom_ = program ? program_->Room() : 0;
    if (!program || programRoom_ > 0) {
        programFullSince_.reset();
    } else if (!programFullSince_) {
        programFullSince_ = Clock::now();
    }
    const bool tcp = network_.tcp && network_.tcp->ClientCount() > 0;
    if (!tcp && !network_.udp) {
        return programRoom_;
    }
    if (program && (programRoom_ > 0 || Clock::now() - *programFullSince_ < ProgramStallLimit)) {
        return programRoom_;
    }
    size_t room = tcp ? network_.tcp->Room() : 0;
    return network_.udp ? std::max(room, network_.udp->Room()) : room;
}

size_t PortConsumers::Deliver(std::span<const uint8_t> bytes) {
    std::lock_guard guard(lock_);
    size_t most = 0;
    bool anyone = false;
    if (program_) {
        anyone = true;
        size_t fits = std::min(bytes.size(), programRoom_);
        most = fits > 0 ? program_->Deliver(bytes.first(fits)) : 0;
    }
    // Each network consumer takes everything: what its clients cannot hold is theirs to
    // lose.
    if (network_.tcp && network_.tcp->ClientCount() > 0) {
        anyone = true;
        most = std::max(most, network_.tcp->Deliver(bytes));
    }
    if (network_.udp) {
        anyone = true;
        most = std::max(most, network_.udp->Deliver(bytes));
    }
    // With nobody to take them (the last consumer went just now) the bytes are dropped.
    return anyone ? most : bytes.size();
}

int PortConsumers::RoomFd() const {
    if (network_.tcp || network_.udp) {
        return -1;
    }
    std::lock_guard guard(lock_);
    return program_ ? program_->RoomFd() : -1;
}

} // namespace platform::publish
