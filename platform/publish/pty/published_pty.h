// One pty offered to the host under a stable link, FORKLINE_RUNTIME/COMn -> /dev/pts/N,
// for the whole life of a published port: the slave is the host programs' end (raw, mode
// 0600, or 0660 for the port group), the master the bridge's. The bridge also holds a
// slave descriptor of its own, so the line never hangs up between two programs and can be
// set up for the next one; destroying the pty is the hang-up that ends the line.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <optional>
#include <string>

namespace platform::publish {

class PublishedPty {
public:
    // Creates the pty; Valid() tells whether it worked (the reason went to standard error).
    // `group`: the group that may open it too.
    PublishedPty(std::string linkPath, std::optional<gid_t> group);
    // Hangs up: a program holding the slave reads the end of the line (EIO, POLLHUP). The
    // link is removed if it still points at this pty.
    ~PublishedPty();
    PublishedPty(const PublishedPty&) = delete;
    PublishedPty& operator=(const PublishedPty&) = delete;

    bool Valid() const { return slave_ >= 0; }
    // Points the link at the slave, replacing a link or file there (one left by a killed
    // process included). 0, or the errno of the failure (a folder in the way: EISDIR).
    int Publish();
    bool Published() const { return linked_; }
    int Master() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }

    // While a program holds the port, other programs are refused (root is not: the system
    // lets root past this).
    void RefuseOtherPrograms(bool refuse);
    // Between two programs: the bytes either side left unread are dropped and the line is
    // raw again, so nothing of one program's session reaches the next.
    void ResetLine();
    // Bytes waiting to be read by the program (the line's input queue).
    size_t UnreadByProgram() const;

private:
    bool Create(std::optional<gid_t> group);

    std::string linkPath_;
    std::string slavePath_;
    int master_ = -1;
    int slave_ = -1;
    termios rawLine_{};
    bool linked_ = false;
};

} // namespace platform::publish
