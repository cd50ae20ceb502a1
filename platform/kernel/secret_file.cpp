/*
 * Reads one line from a file after checking the file's type, owner, mode and size. The file is
 * opened first and both the checks and the reads use that one descriptor, so replacing the path in
 * between cannot swap in an unchecked file. The descriptor is closed on every return.
 */
#include "kernel/secret_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace platform::kernel {
namespace {

// A secret is a line or two; anything longer is not one.
constexpr size_t LargestSecretFile = 4096;

class OpenFile {
public:
    // O_NOCTTY keeps a terminal named by mistake from becoming the process's controlling terminal
    // before the type check refuses it.
    explicit OpenFile(const std::string& path)
        : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {}
    ~OpenFile() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int Fd() const { return fd_; }

private:
    const int fd_;
};

std::string RefusalOf(const struct stat& status, const std::string& named) {
    if (!S_ISREG(status.st_mode)) {
        return named + " is not a plain file";
    }
    if (status.st_uid != geteuid()) {
        return named + " belongs to another user";
    }
    // One bit for group or others is enough to refuse: 0640 fails on its group read bit, 0600
    // passes.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return named + " can be read or changed by other users (chmod 600 it)";
    }
    if (status.st_size > static_cast<off_t>(LargestSecretFile)) {
        return named + " is too large to hold a secret";
    }
    return {};
}

} // namespace

bool ReadSecretLine(const std::string& path, const std::string& what, std::string& line,
                    std::string& error) {
    const std::string named = what + " " + path;
    OpenFile file(path);
    if (file.Fd() < 0) {
        error = "cannot read " + named + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (fstat(file.Fd(), &status) != 0) {
        error = "cannot read " + named + ": " + std::strerror(errno);
        return false;
    }
    // Also empties `error` when the file passes, which the final return relies on.
    error = RefusalOf(status, named);
    if (!error.empty()) {
        return false;
    }
    char buffer[LargestSecretFile];
    size_t length = 0;
    ssize_t count = 0;
    // A read may return fewer bytes than asked for, so it repeats until end of file, an error or a
    // full buffer. The bound also holds if the file grew after its size was checked.
    while (length < sizeof buffer &&
           (count = read(file.Fd(), buffer + length, sizeof buffer - length)) > 0) {
        length += static_cast<size_t>(count);
    }
    if (count < 0) {
        error = "cannot read " + named + ": " + std::strerror(errno);
    } else {
        const std::string_view text(buffer, length);
        // Without a line break the whole text is taken; "abc\r\nx" gives "abc".
        line.assign(text.substr(0, text.find_first_of("\r\n")));
        if (line.empty()) {
            error = named + " holds nothing on its first line";
        }
    }
    std::fill(buffer, buffer + sizeof buffer, '\0');
    return error.empty();
}

} // namespace platform::kernel
