#include "publish/published_pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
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

PublishedPty::PublishedPty(std::string linkPath) : linkPath_(std::move(linkPath)) {
    ready_ = CreateMaster();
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
    if (master_ >= 0) {
        close(master_);
    }
}

bool PublishedPty::CreateMaster() {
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
    // The port is the user's own: no group (tty) access, unlike a login terminal.
    if (chmod(slavePath_.c_str(), 0600) != 0) {
        Complain("cannot make " + slavePath_ + " private");
        return false;
    }
    // A serial line carries bytes, not text: no echo, no line editing, no CR/LF mapping.
    // The master's settings are the slave's.
    termios line{};
    if (tcgetattr(master_, &line) == 0) {
        cfmakeraw(&line);
        tcsetattr(master_, TCSANOW, &line);
    }
    return true;
}

bool PublishedPty::Publish() {
    // Made beside the link and renamed over it, so the link is never missing or half made,
    // and a stale one is replaced in one step.
    std::string temporary = TemporaryLinkPath(linkPath_);
    if (symlink(slavePath_.c_str(), temporary.c_str()) != 0) {
        Complain("cannot create the link " + temporary);
        return false;
    }
    if (rename(temporary.c_str(), linkPath_.c_str()) != 0) {
        Complain("cannot publish " + linkPath_);
        unlink(temporary.c_str());
        return false;
    }
    linked_ = true;
    return true;
}

void PublishedPty::RefuseFurtherOpeners() {
    int slave = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        return;
    }
    ioctl(slave, TIOCEXCL);
    close(slave);
}

} // namespace platform::publish
