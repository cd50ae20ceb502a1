// One published port for as long as the program uses it: a stable link and a thread that
// follows the programs that open it (asleep in poll(), nothing on a timer while nothing
// happens). The link always points at a fresh pty on offer. The program that opens it keeps
// that pty for as long as it holds it, through STOP and START: while the port's device is
// attached (active, and opened by its first opener) the bridge opens the device as its
// second opener and copies both ways; otherwise the line carries nothing, and what the
// program writes is read and dropped so it never blocks. The moment a program takes the
// pty on offer, a fresh one is offered under the link: a program that closes and opens the
// port again at once gets a clean line with nothing of its last session, and a second
// program that opens the port while the first holds it is hung up on. Destroying the
// bridge hangs every line up.
//
// The port's network side (its TCP clients and UDP destination, served by threads of
// their own; see PortConsumers) takes the stream beside the held line, and counts in
// SessionWanted(): the bridge holds the device's opener while any client of any kind is
// there and none while nobody is.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "hostio/event_fd.h"
#include "publish/network/network_ports.h"
#include "publish/port_connection.h"

namespace platform::publish {

class DeviceSession;
class PortConsumers;
class ProgramWatch;
class PtyStreamSink;
class PublishedPty;

class PublishedPort {
public:
    // Publishes `linkPath` (FORKLINE_RUNTIME/COMn), readable and writable by `group` too
    // when one is given. A pty that cannot be published yet is tried again, and the
    // reason said on standard error (once, then at a slow pace). `network` (the program's,
    // outliving the bridge) gets the stream too, and its clients hold the device as a
    // program on the pty does.
    PublishedPort(std::string linkPath, std::optional<gid_t> group, PortNetwork network = {});
    // Hangs up: a session in progress ends, the link is removed and the ptys closed, so a
    // program holding one reads the end of the line.
    ~PublishedPort();
    PublishedPort(const PublishedPort&) = delete;
    PublishedPort& operator=(const PublishedPort&) = delete;

    // The device is active and its first opener has it: the bridge may open it through
    // `connector` whenever a program holds the port.
    void Attach(std::unique_ptr<PortConnector> connector);
    // The device is going away: returns once the bridge has let go of it.
    void Detach();

private:
    // A pty and the watch on its programs.
    struct Line {
        std::unique_ptr<PublishedPty> pty;
        std::unique_ptr<ProgramWatch> watch;
        int holders = 0;
        explicit operator bool() const { return pty != nullptr; }
    };

    void Run();
    Line MakeLine();
    bool OfferLine();
    void FollowHeldLine();
    void FollowOfferedLine();
    void CopyProgramBytes();
    bool SessionWanted() const;
    void FollowNetwork();
    void StartSessionIfDue();
    void EndSession();
    int LoopTimeout();

    const std::string linkPath_;
    const std::optional<gid_t> group_;
    hostio::EventFd stop_;
    hostio::EventFd attached_;
    Line offered_; // under the link, for the next program
    Line held_;    // the current program's
    std::unique_ptr<PtyStreamSink> sink_;
    // What the device session feeds: the held line's sink and the port's network side.
    std::unique_ptr<PortConsumers> consumers_;
    unsigned publishFailures_ = 0;
    // The attachment for which "in use" was said last.
    unsigned busyAttachment_ = 0;

    std::mutex lock_;
    std::shared_ptr<PortConnector> connector_; // guarded by lock_
    unsigned attachment_ = 0;                  // guarded by lock_: counts Attach/Detach
    // Guarded by lock_, which is held while a session ends, so that whoever asks for the
    // end (Detach) returns only once the device was let go.
    std::unique_ptr<DeviceSession> session_;

    std::thread thread_;
};

} // namespace platform::publish
