// A pty offered to the host under a stable link, FORKLINE_RUNTIME/COMn -> /dev/pts/N: the
// slave is the host programs' end (mode 0600, raw), the master the bridge's. A pty serves
// one program session: when it ends the bridge makes a fresh one and moves the link, so
// nothing of one session (exclusive mode, line settings, unread bytes) leaks into the next.
#pragma once

#include <string>

namespace platform::publish {

class PublishedPty {
public:
    // Creates the pty; Valid() tells whether it worked (the reason went to standard error).
    explicit PublishedPty(std::string linkPath);
    // Closes the master and removes the link if it still points at this pty.
    ~PublishedPty();
    PublishedPty(const PublishedPty&) = delete;
    PublishedPty& operator=(const PublishedPty&) = delete;

    bool Valid() const { return ready_; }
    // Points the link at the slave, replacing whatever is there (a link left by a killed
    // process included). Done once the bridge watches the slave, so no open is missed.
    bool Publish();
    int Master() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }

    // Refuses further opens of the slave (except by root) while the current program holds
    // it, as a serial port refuses a second program.
    void RefuseFurtherOpeners();

private:
    bool CreateMaster();

    std::string linkPath_;
    std::string slavePath_;
    int master_ = -1;
    bool ready_ = false;
    bool linked_ = false;
};

} // namespace platform::publish
