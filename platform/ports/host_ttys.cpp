#include "ports/host_ttys.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>

namespace platform::ports {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Entries(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> paths;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) {
            paths.push_back(entry.path().string());
        }
    }
    // ttyUSB10 after ttyUSB9: shorter names first, then by name.
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return paths;
}

// A ttyS node exists for every UART the kernel might have; only those with hardware
// behind them report a type.
bool HasRealUart(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    serial_struct info{};
    bool real = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    close(fd);
    return real;
}

// Discovery only looks at nodes that tty drivers make; opening them to ask would assert DTR
// and reset some boards (an Arduino behind ttyACM, for one) at every boot.
bool IsCharacterDevice(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

std::string Canonical(const std::string& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    return error ? path : canonical.string();
}

} // namespace

TtyCheck CheckTty(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR:
            return TtyCheck::Missing;
        case EBUSY:
            return TtyCheck::Busy;
        default:
            return TtyCheck::Unreadable;
        }
    }
    bool tty = isatty(fd) != 0;
    close(fd);
    return tty ? TtyCheck::Usable : TtyCheck::NotATty;
}

std::vector<std::string> FindHostSerialDevices(const std::string& deviceFolder) {
    const fs::path root(deviceFolder);
    std::vector<std::string> found;
    std::set<std::string> reached;
    auto offer = [&](const std::string& path) {
        if (IsCharacterDevice(path) && reached.insert(Canonical(path)).second) {
            found.push_back(path);
        }
    };
    for (const std::string& link : Entries(root / "serial" / "by-id", "")) {
        offer(link);
    }
    for (const char* prefix : {"ttyUSB", "ttyACM"}) {
        for (const std::string& path : Entries(root, prefix)) {
            offer(path);
        }
    }
    for (const std::string& path : Entries(root, "ttyS")) {
        if (HasRealUart(path)) {
            offer(path);
        }
    }
    return found;
}

} // namespace platform::ports
