/*
 * Reads a password from the first line of a file, after checking the file's type, permissions and
 * size. The checks and the read share one descriptor and one exit that closes it.
 */
#include "display/vnc_password.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::display {

namespace {

// A password file is a line or two; anything longer is not one.
constexpr size_t LargestPasswordFile = 4096;

std::string Named(const std::string& path) {
    return "the VNC password file " + path;
}

} // namespace

// A non-empty `error` marks failure after the file is closed, so the caller must pass it in empty.
bool ReadVncPassword(const std::string& path, std::string& password, std::string& error) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (file < 0) {
        error = "cannot read " + Named(path) + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    std::string text;
    // Asking the open descriptor, not the path, makes the checks apply to the very file that is
    // read below.
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = Named(path) + " is not a plain file";
    } else if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        error = Named(path) + " can be read or changed by other users (chmod 600 it)";
    } else if (status.st_size > static_cast<off_t>(LargestPasswordFile)) {
        error = Named(path) + " is too large to hold a password";
    } else {
        char buffer[LargestPasswordFile];
        ssize_t count = 0;
        // The limit is tested again here because the file may have grown since fstat.
        while ((count = read(file, buffer, sizeof buffer)) > 0 &&
               text.size() < LargestPasswordFile) {
            text.append(buffer, static_cast<size_t>(count));
        }
        if (count < 0) {
            error = "cannot read " + Named(path) + ": " + std::strerror(errno);
        }
    }
    close(file);
    if (!error.empty()) {
        return false;
    }
    // "secret\r\nnote" gives "secret"; with no line break the whole text is the password.
    password = text.substr(0, text.find_first_of("\r\n"));
    std::fill(text.begin(), text.end(), '\0');
    if (password.empty()) {
        error = Named(path) + " holds no password on its first line";
        return false;
    }
    return true;
}

} // namespace platform::display
