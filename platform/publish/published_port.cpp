#include "publish/published_port.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "publish/device_session.h"
#include "publish/port_consumers.h"
#include "publish/pty/program_watch.h"
#include "publish/pty/pty_stream_sink.h"
#include "publish/pty/published_pty.h"

namespace platform::publish {
namespace {

constexpr size_t ChunkSize = 4096;
// A pty that cannot be made or published now is tried again after this long.
constexpr int RetryMilliseconds = 1000;
// ...and the reason said again after this long at the soonest, for that port: the program
// makes and drops a port each time it checks a port number, so the pace is the port's.
constexpr auto ComplaintInterval = std::chrono::minutes(1);
// How often a wake for the program's bytes is repeated until the session's thread saw it.
constexpr int WakeRepeatMilliseconds = 20;

std::string PortName(const std::string& linkPath) {
    size_t slash = linkPath.rfind('/');
    return slash == std::string::npos ? linkPath : linkPath.substr(slash + 1);
}

// Whether to say now that `linkPath` cannot be published; `failed` false: it is published,
// and the next failure is said at once.
bool TimeToComplain(const std::string& linkPath, bool failed) {
    static std::mutex lock;
    static std::map<std::string, std::chrono::steady_clock::time_point> lastSaid;
    std::lock_guard guard(lock);
    if (!failed) {
        lastSaid.erase(linkPath);
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    auto [entry, first] = lastSaid.try_emplace(linkPath, now);
    if (first || now - entry->second >= ComplaintInterval) {
        entry->second = now;
        return true;
    }
    return false;
}

} // namespace

PublishedPort::PublishedPort(std::string linkPath, std::optional<gid_t> group, PortNetwork network)
    : linkPath_(std::move(linkPath)), group_(group),
      consumers_(std::make_unique<PortConsumers>(network)) {
    // Published before the activation is over, so a program started after it finds the link.
    OfferLine();
    thread_ = std::thread([this] { Run(); });
}

PublishedPort::~PublishedPort() {
    stop_.Signal();
    thread_.join();
    // The session goes before the pty it writes to; the ptys' end is the hang-up.
    EndSession();
    consumers_->SetProgramSink(nullptr);
    sink_.reset();
}

void PublishedPort::Attach(std::unique_ptr<PortConnector> connector) {
    {
        std::lock_guard guard(lock_);
        connector_ = std::move(connector);
        ++attachment_;
    }
    attached_.Signal();
}

void PublishedPort::Detach() {
    // Under the lock, so a session the loop is ending at this moment has ended too.
    std::lock_guard guard(lock_);
    connector_.reset();
    ++attachment_;
    session_.reset();
}

void PublishedPort::Run() {
    for (;;) {
        pollfd entries[6] = {{stop_.Fd(), POLLIN, 0},
                             {attached_.Fd(), POLLIN, 0},
                             {held_ ? held_.watch->Fd() : -1, POLLIN, 0},
                             {offered_ ? offered_.watch->Fd() : -1, POLLIN, 0},
                             {held_ ? held_.pty->Master() : -1, POLLIN, 0},
                             {consumers_->NetworkChangedFd(), POLLIN, 0}};
        int ready = poll(entries, 6, LoopTimeout());
        if (ready < 0 && errno != EINTR) {
            fprintf(stderr, "forkline: %s stops serving: %s\n", linkPath_.c_str(), strerror(errno));
            return;
        }
        if ((entries[0].revents & POLLIN) != 0) {
            return;
        }
        // The held line first: a program that closed it and opened the port again did so
        // in that order, so its close is seen before its open of the offered line.
        if ((entries[4].revents & POLLIN) != 0) {
            CopyProgramBytes();
        }
        if ((entries[2].revents & POLLIN) != 0 || (entries[3].revents & POLLIN) != 0) {
            FollowHeldLine();
            FollowOfferedLine();
        }
        if ((entries[5].revents & POLLIN) != 0) {
            FollowNetwork();
        }
        if ((entries[1].revents & POLLIN) != 0) {
            attached_.Clear();
            StartSessionIfDue();
        }
        if (ready == 0) {
            if (!offered_ || !offered_.pty->Published()) {
                OfferLine();
            }
            StartSessionIfDue();
        }
        std::lock_guard guard(lock_);
        if (session_ && session_->SendPending()) {
            session_->RepeatWake();
        }
    }
}

int PublishedPort::LoopTimeout() {
    if (!offered_ || !offered_.pty->Published()) {
        return RetryMilliseconds;
    }
    std::lock_guard guard(lock_);
    if (session_ && session_->SendPending()) {
        return WakeRepeatMilliseconds;
    }
    // A program waits for a device that was busy: try it again now and then.
    return SessionWanted() && connector_ && !session_ ? RetryMilliseconds : -1;
}

bool PublishedPort::SessionWanted() const {
    return (held_ && held_.holders > 0) || consumers_->NetworkWants();
}

void PublishedPort::FollowNetwork() {
    consumers_->ClearNetworkChanged();
    if (SessionWanted()) {
        StartSessionIfDue();
    } else {
        EndSession();
    }
}

PublishedPort::Line PublishedPort::MakeLine() {
    Line line;
    auto pty = std::make_unique<PublishedPty>(linkPath_, group_);
    if (!pty->Valid()) {
        return line;
    }
    // Watched before it is published: a program that opens the link at once is seen.
    auto watch = std::make_unique<ProgramWatch>(pty->SlavePath());
    if (!watch->Valid()) {
        fprintf(stderr, "forkline: cannot watch %s for programs: %s\n", pty->SlavePath().c_str(),
                strerror(errno));
        return line;
    }
    line.pty = std::move(pty);
    line.watch = std::move(watch);
    return line;
}

bool PublishedPort::OfferLine() {
    int error = 0;
    if (!offered_) {
        offered_ = MakeLine();
    }
    if (offered_) {
        error = offered_.pty->Publish();
        if (error == 0) {
            if (publishFailures_ > 0) {
                fprintf(stderr, "forkline: %s is published now\n", PortName(linkPath_).c_str());
                TimeToComplain(linkPath_, false);
            }
            publishFailures_ = 0;
            return true;
        }
    }
    if (TimeToComplain(linkPath_, true)) {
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

void PublishedPort::FollowHeldLine() {
    if (!held_) {
        return;
    }
    held_.holders = held_.watch->Take().holders;
    if (held_.holders == 0) {
        // Its program has gone: nobody sees this line end, and the next program is on the
        // line on offer. Network clients keep the device, but the line is fed no more.
        if (!SessionWanted()) {
            EndSession();
        }
        consumers_->SetProgramSink(nullptr);
        sink_.reset();
        held_ = Line{};
    }
}

void PublishedPort::FollowOfferedLine() {
    if (!offered_) {
        return;
    }
    const ProgramWatch::Change change = offered_.watch->Take();
    offered_.holders = change.holders;
    if (offered_.holders == 0) {
        // Opened and closed again before the bridge looked: the line was set up for nobody.
        if (change.filled) {
            offered_.pty->ResetLine();
        }
        return;
    }
    // A program that closed the held line before it opened this one: that close is seen
    // by now, even if it came after the held line was last looked at.
    FollowHeldLine();
    if (held_) {
        fprintf(stderr,
                "forkline: a second program opened %s while another holds it; it is hung up "
                "on\n",
                linkPath_.c_str());
        // Replaced first, so the link never points at the line being hung up.
        Line refused = std::move(offered_);
        offered_ = Line{};
        OfferLine();
        return;
    }
    held_ = std::move(offered_);
    offered_ = Line{};
    // Opened by path rather than through the link, the held line is still refused to others.
    held_.pty->RefuseOtherPrograms(true);
    sink_ = std::make_unique<PtyStreamSink>(*held_.pty);
    consumers_->SetProgramSink(sink_.get());
    OfferLine();
    StartSessionIfDue();
}

void PublishedPort::CopyProgramBytes() {
    std::vector<uint8_t> buffer(ChunkSize);
    ssize_t got = read(held_.pty->Master(), buffer.data(), buffer.size());
    if (got <= 0) {
        return;
    }
    std::lock_guard guard(lock_);
    // With no session the line carries nothing, and the bytes are dropped here.
    if (session_) {
        session_->QueueForDevice(std::span(buffer.data(), static_cast<size_t>(got)));
    }
}

void PublishedPort::StartSessionIfDue() {
    if (!SessionWanted()) {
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

void PublishedPort::EndSession() {
    std::lock_guard guard(lock_);
    session_.reset();
}

} // namespace platform::publish
