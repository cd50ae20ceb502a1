#include "publish/pty/published_pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform::publish {
namespace {

void Complain(const std::string& what) {
    fprintf(stderr, "forkline: %s: %s\n", what.c_str(), strerror(errno));
}

std::string TemporaryLinkPath(const std::string& linkPath) {
    static std::atomic<unsigned> counter{0};
    size_t slash = linkPath.rfind('/');
    std::string folder = slash == std::string::npos ? "." : linkPath.substr(0, slash);
    std::string name = slash == std::string::npos ? linkPath : linkPath.substr(slash + 1);
    return folder + "/." + name + "." + std::to_string(getpid()) + "." +
           std::to_string(counter.fetch_add(1));
}

} // namespace

PublishedPty::PublishedPty(std::string linkPath, std::optional<gid_t> group)
    : linkPath_(std::move(linkPath)) {
    if (!Create(group) && slave_ >= 0) {
        close(slave_);
        slave_ = -1;
    }
}

PublishedPty::~PublishedPty() {
    if (linked_) {
        char target[256] = {};
        ssize_t length = readlink(linkPath_.c_str(), target, sizeof target - 1);
        // Another process may have published the same name since; its link stays.
        if (length > 0 && slavePath_ == std::string(target, static_cast<size_t>(length))) {
            unlink(linkPath_.c_str());
        }
    }
    if (slave_ >= 0) {
        close(slave_);
    }
    if (master_ >= 0) {
        close(master_);
    }
}

bool PublishedPty::Create(std::optional<gid_t> group) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) {
        Complain("cannot create a pty for " + linkPath_);
        return false;
    }
    char name[128] = {};
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
        Complain("cannot unlock the pty for " + linkPath_);
        return false;
    }
    slavePath_ = name;
    // The port is the user's own (no tty group access, unlike a login terminal), or also
    // its port group's.
    if (group && chown(slavePath_.c_str(), static_cast<uid_t>(-1), *group) != 0) {
        Complain("cannot give " + slavePath_ + " to the port group");
        return false;
    }
    if (chmod(slavePath_.c_str(), group ? 0660 : 0600) != 0) {
        Complain("cannot set the mode of " + slavePath_);
        return false;
    }
    // Opened before anyone watches the node, so this open is never taken for a program's.
    slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0) {
        Complain("cannot open " + slavePath_);
        return false;
    }
    // A serial line carries bytes, not text: no echo, no line editing, no CR/LF mapping.
    if (tcgetattr(slave_, &rawLine_) != 0) {
        Complain("cannot read the line settings of " + slavePath_);
        return false;
    }
    cfmakeraw(&rawLine_);
    tcsetattr(slave_, TCSANOW, &rawLine_);
    return true;
}

int PublishedPty::Publish() {
    // Made beside the link and renamed over it, so the link is never missing or half made,
    // and a stale one is replaced in one step.
    std::string temporary = TemporaryLinkPath(linkPath_);
    if (symlink(slavePath_.c_str(), temporary.c_str()) != 0) {
        return errno;
    }
    if (rename(temporary.c_str(), linkPath_.c_str()) != 0) {
        int error = errno;
        unlink(temporary.c_str());
        return error;
    }
    linked_ = true;
    return 0;
}

void PublishedPty::RefuseOtherPrograms(bool refuse) {
    ioctl(slave_, refuse ? TIOCEXCL : TIOCNXCL);
}

void PublishedPty::ResetLine() {
    tcflush(slave_, TCIOFLUSH);
    tcsetattr(slave_, TCSANOW, &rawLine_);
}

size_t PublishedPty::UnreadByProgram() const {
    int unread = 0;
    if (ioctl(slave_, TIOCINQ, &unread) != 0 || unread < 0) {
        return 0;
    }
    return static_cast<size_t>(unread);
}

} // namespace platform::publish
