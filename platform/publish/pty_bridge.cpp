#include "publish/pty_bridge.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "publish/device_session.h"
#include "publish/port_consumers.h"
#include "publish/program_watch.h"
#include "publish/pty_stream_sink.h"
#include "publish/published_pty.h"

namespace platform::publish {
namespace {

constexpr size_t ChunkSize = 4096;
// A pty that cannot be made or published now is tried again after this long.
constexpr int RetryMilliseconds = 1000;
// ...and the reason said again after this many tries.
constexpr unsigned RetriesBetweenComplaints = 60;
// How often a wake for the program's bytes is repeated until the session's thread saw it.
constexpr int WakeRepeatMilliseconds = 20;

std::string PortName(const std::string& linkPath) {
    size_t slash = linkPath.rfind('/');
    return slash == std::string::npos ? linkPath : linkPath.substr(slash + 1);
}

} // namespace

PtyBridge::PtyBridge(std::string linkPath, std::optional<gid_t> group, PortNetwork network)
    : linkPath_(std::move(linkPath)), group_(group),
      consumers_(std::make_unique<PortConsumers>(network)) {
    // Published before the activation is over, so a program started after it finds the link.
    TryPublish();
    thread_ = std::thread([this] { Run(); });
}

PtyBridge::~PtyBridge() {
    stop_.Signal();
    thread_.join();
    // The session goes before the pty it writes to; the pty's end is the hang-up.
    EndSession();
}

void PtyBridge::Attach(std::unique_ptr<PortConnector> connector) {
    {
        std::lock_guard guard(lock_);
        connector_ = std::move(connector);
        ++attachment_;
    }
    attached_.Signal();
}

void PtyBridge::Detach() {
    // Under the lock, so a session the loop is ending at this moment has ended too.
    std::lock_guard guard(lock_);
    connector_.reset();
    ++attachment_;
    session_.reset();
}

void PtyBridge::Run() {
    for (;;) {
        pollfd entries[5] = {{stop_.Fd(), POLLIN, 0},
                             {attached_.Fd(), POLLIN, 0},
                             {watch_ ? watch_->Fd() : -1, POLLIN, 0},
                             {pty_ ? pty_->Master() : -1, POLLIN, 0},
                             {consumers_->NetworkChangedFd(), POLLIN, 0}};
        int ready = poll(entries, 5, LoopTimeout());
        if (ready < 0 && errno != EINTR) {
            fprintf(stderr, "forkline: %s stops serving: %s\n", linkPath_.c_str(), strerror(errno));
            return;
        }
        if ((entries[0].revents & POLLIN) != 0) {
            return;
        }
        if ((entries[2].revents & POLLIN) != 0) {
            FollowPrograms();
        }
        if ((entries[1].revents & POLLIN) != 0) {
            attached_.Clear();
            StartSessionIfDue();
        }
        if ((entries[3].revents & POLLIN) != 0) {
            CopyProgramBytes();
        }
        if ((entries[4].revents & POLLIN) != 0) {
            FollowNetwork();
        }
        if (ready == 0 && !(pty_ && pty_->Published())) {
            TryPublish();
        }
        if (ready == 0) {
            StartSessionIfDue();
        }
        std::lock_guard guard(lock_);
        if (session_ && session_->SendPending()) {
            session_->RepeatWake();
        }
    }
}

int PtyBridge::LoopTimeout() {
    if (!pty_ || !pty_->Published()) {
        return RetryMilliseconds;
    }
    std::lock_guard guard(lock_);
    if (session_ && session_->SendPending()) {
        return WakeRepeatMilliseconds;
    }
    // A program waits for a device that was busy: try it again now and then.
    return Wanted() && connector_ && !session_ ? RetryMilliseconds : -1;
}

bool PtyBridge::Wanted() {
    return holders_ > 0 || consumers_->NetworkWants();
}

void PtyBridge::FollowNetwork() {
    consumers_->ClearNetworkChanged();
    if (Wanted()) {
        StartSessionIfDue();
    } else {
        EndSession();
    }
}

bool PtyBridge::CreatePty() {
    auto pty = std::make_unique<PublishedPty>(linkPath_, group_);
    if (!pty->Valid()) {
        return false;
    }
    // Watched before it is published: a program that opens the link at once is seen.
    auto watch = std::make_unique<ProgramWatch>(pty->SlavePath());
    if (!watch->Valid()) {
        fprintf(stderr, "forkline: cannot watch %s for programs: %s\n", pty->SlavePath().c_str(),
                strerror(errno));
        return false;
    }
    pty_ = std::move(pty);
    watch_ = std::move(watch);
    sink_ = std::make_unique<PtyStreamSink>(*pty_);
    consumers_->SetProgramSink(sink_.get());
    return true;
}

bool PtyBridge::TryPublish() {
    int error = 0;
    if (pty_ || CreatePty()) {
        error = pty_->Publish();
        if (error == 0) {
            if (publishFailures_ > 0) {
                fprintf(stderr, "forkline: %s is published now\n", PortName(linkPath_).c_str());
            }
            publishFailures_ = 0;
            return true;
        }
    }
    if (publishFailures_ % RetriesBetweenComplaints == 0) {
        const std::string reason = error != 0 ? strerror(error) : "no pty could be made";
        fprintf(stderr,
                "forkline: %s %s published: %s: %s. The run goes on without this port; it is "
                "published as soon as that is mended.\n",
                PortName(linkPath_).c_str(), publishFailures_ == 0 ? "cannot be" : "is still not",
                linkPath_.c_str(), reason.c_str());
    }
    ++publishFailures_;
    return false;
}

void PtyBridge::FollowPrograms() {
    const ProgramWatch::Change change = watch_->Take();
    holders_ = change.holders;
    consumers_->SetProgramPresent(holders_ > 0);
    if (change.emptied && holders_ == 0) {
        // Device first, so nothing more reaches the line (network clients keep it, but the
        // line is fed no more); refusal lifted last, so the next program finds the line as
        // the first one did.
        if (!consumers_->NetworkWants()) {
            EndSession();
        }
        pty_->ResetLine();
        pty_->RefuseOtherPrograms(false);
        return;
    }
    if (holders_ > 0 && (change.filled || change.emptied)) {
        pty_->RefuseOtherPrograms(true);
        StartSessionIfDue();
    }
}

void PtyBridge::CopyProgramBytes() {
    std::vector<uint8_t> buffer(ChunkSize);
    ssize_t got = read(pty_->Master(), buffer.data(), buffer.size());
    if (got <= 0) {
        return;
    }
    std::lock_guard guard(lock_);
    // With no session the line carries nothing, and the bytes are dropped here.
    if (session_) {
        session_->QueueForDevice(std::span(buffer.data(), static_cast<size_t>(got)));
    }
}

void PtyBridge::StartSessionIfDue() {
    if (!Wanted() || !sink_) {
        return;
    }
    std::shared_ptr<PortConnector> connector;
    unsigned attachment = 0;
    {
        std::lock_guard guard(lock_);
        if (session_ && session_->Ended()) {
            // The device failed under the session; a fresh opener may do better.
            session_.reset();
        }
        if (!connector_ || session_) {
            return;
        }
        connector = connector_;
        attachment = attachment_;
    }
    // Opened outside the lock: a Detach meanwhile is seen below.
    std::unique_ptr<PortConnection> connection = connector->Connect();
    if (!connection) {
        if (busyAttachment_ != attachment) {
            fprintf(stderr,
                    "forkline: a program opened %s but the port is in use; it is served once "
                    "the port is free\n",
                    linkPath_.c_str());
            busyAttachment_ = attachment;
        }
        return;
    }
    std::lock_guard guard(lock_);
    if (attachment_ == attachment && !session_) {
        session_ = std::make_unique<DeviceSession>(std::move(connection), *consumers_);
    }
}

void PtyBridge::EndSession() {
    std::lock_guard guard(lock_);
    session_.reset();
}

} // namespace platform::publish
