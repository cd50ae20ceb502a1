// One published port for as long as the program uses it: a pty under a stable link, and a
// thread that follows the programs that open it (asleep in poll(), nothing on a timer
// while nothing happens). While the port's device is attached (active, and opened by its
// first opener) and a program holds the pty, the bridge opens the device as its second
// opener and copies both ways; otherwise the line carries nothing, and what a program
// writes is read and dropped so it never blocks. When the last program closes the pty
// the bridge lets go of the device and sets the line up for the next program; destroying
// the bridge hangs the line up.
//
// Further consumers of the stream (a TCP client, a UDP sender) are added beside the pty:
// - a StreamSink for each (its Room() is its own bounded buffer; a full one drops for its
//   client alone) and a fan-out sink that DeviceSession is given instead of the pty's,
//   whose Room() is the largest of its members' and whose RoomFd() is an epoll of theirs;
// - their descriptors (a listener that opens with the bridge and stays through STOP and
//   START, accepted sockets) in Run()'s poll set, handled like the pty's master;
// - HolderCount() counting their clients too, so the bridge holds the device's opener
//   while any client of any kind is connected and none while nobody is.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "hostio/event_fd.h"
#include "publish/network_ports.h"
#include "publish/port_connection.h"

namespace platform::publish {

class DeviceSession;
class PortConsumers;
class ProgramWatch;
class PtyStreamSink;
class PublishedPty;

class PtyBridge {
public:
    // Publishes `linkPath` (FORKLINE_RUNTIME/COMn), readable and writable by `group` too
    // when one is given. A pty that cannot be published yet is tried again, and the
    // reason said on standard error (once, then at a slow pace).
    // `network` (the program's, outliving the bridge) gets the stream too, and its TCP
    // clients hold the device as a program on the pty does.
    PtyBridge(std::string linkPath, std::optional<gid_t> group, PortNetwork network = {});
    // Hangs the line up: a session in progress ends, the link is removed and the pty
    // closed, so a program holding it reads the end of the line.
    ~PtyBridge();
    PtyBridge(const PtyBridge&) = delete;
    PtyBridge& operator=(const PtyBridge&) = delete;

    // The device is active and its first opener has it: the bridge may open it through
    // `connector` whenever a program holds the pty.
    void Attach(std::unique_ptr<PortConnector> connector);
    // The device is going away: returns once the bridge has let go of it.
    void Detach();

private:
    void Run();
    bool CreatePty();
    bool TryPublish();
    void FollowPrograms();
    void CopyProgramBytes();
    void StartSessionIfDue();
    void EndSession();
    int LoopTimeout();
    // Anyone wants the stream: a program on the pty or a network consumer.
    bool Wanted();
    void FollowNetwork();

    const std::string linkPath_;
    const std::optional<gid_t> group_;
    hostio::EventFd stop_;
    hostio::EventFd attached_;
    std::unique_ptr<PublishedPty> pty_;
    std::unique_ptr<ProgramWatch> watch_;
    std::unique_ptr<PtyStreamSink> sink_;
    std::unique_ptr<PortConsumers> consumers_;
    int holders_ = 0;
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
