#include "ports/hostserial/host_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "ports/hostserial/device_trouble.h"
#include "ports/hostserial/termios_line.h"
#include "ports/serial/port_defaults.h"

namespace platform::ports {
namespace {

// What the port holds for the program between its reads: 10 s at 256000 bit/s, so the
// relay's 100 ms pause takes a small share of it at any listed rate. A pty or a USB adapter
// may deliver far faster than its line rate: a program that drains the queue faster than
// such a device fills it pauses 100 ms whenever it has caught up, and the queue is what
// keeps the device going meanwhile, and through its own short stalls. Once emptied, the
// queue is written from its front again, so a slow line touches only its first pages.
constexpr size_t ReceiveQueueSize = 256 * 1024;

DWORD OpenError(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EBUSY:
        return ERROR_DEVICE_IN_USE;
    case ENXIO:
    case ENODEV:
        return ERROR_DEV_NOT_EXIST;
    default:
        return ERROR_GEN_FAILURE;
    }
}

std::shared_ptr<HostLine> Refuse(LineRefusal& refusal, DWORD error, std::string reason) {
    refusal.error = error;
    refusal.reason = std::move(reason);
    return nullptr;
}

} // namespace

std::shared_ptr<HostLine> HostLine::Open(const std::string& path, TtyReceiver::LineGone lineGone,
                                         LineRefusal& refusal) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int cause = errno;
        return Refuse(refusal, OpenError(cause), DeviceTroubleReason(cause, path));
    }
    if (!isatty(fd)) {
        close(fd);
        return Refuse(refusal, ERROR_NOT_SUPPORTED, DeviceTroubleReason(ENOTTY, path));
    }
    // Serial programs take the device's advisory lock, so one of them is refused where root
    // would get past TIOCEXCL; the lock goes with the descriptor.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        return Refuse(refusal, ERROR_DEVICE_IN_USE, DeviceLockedReason());
    }
    // Other host programs keep off the device while the emulated one owns it; a device
    // that does not support it is still usable.
    ioctl(fd, TIOCEXCL);
    DCB dcb = DefaultDcb();
    DWORD error = MakeLineRaw(fd);
    if (error == ERROR_SUCCESS) {
        error = ReadLineSettings(fd, dcb);
    }
    if (error != ERROR_SUCCESS) {
        ioctl(fd, TIOCNXCL);
        close(fd);
        return Refuse(refusal, error,
                      "its line cannot be set up (error " + std::to_string(error) + ")");
    }
    std::shared_ptr<HostLine> line(new HostLine(fd, dcb, std::move(lineGone)));
    if (!line->receiver_->Running()) {
        return Refuse(refusal, ERROR_NO_SYSTEM_RESOURCES,
                      "no thread can be made to receive from it");
    }
    return line;
}

HostLine::HostLine(int fd, const DCB& openedAs, TtyReceiver::LineGone lineGone)
    : fd_(fd), openedAs_(openedAs), errors_(fd),
      receiver_(std::make_unique<TtyReceiver>(fd, ReceiveQueueSize,
                                              [this, told = std::move(lineGone)](int error) {
                                                  endCause_ = error;
                                                  if (told) {
                                                      told(error);
                                                  }
                                              })) {}

HostLine::~HostLine() {
    // The receiving thread goes before the descriptor it reads.
    receiver_.reset();
    ioctl(fd_, TIOCNXCL);
    close(fd_);
}

} // namespace platform::ports
