#include "display/png_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

#include "crt/regular_file.h"

namespace platform::display {
namespace {

std::vector<unsigned char> RgbBytes(const Framebuffer& framebuffer) {
    std::vector<unsigned char> rgb;
    rgb.reserve(framebuffer.Pixels().size() * 3);
    for (const Color pixel : framebuffer.Pixels()) {
        rgb.push_back(static_cast<unsigned char>(pixel >> 16));
        rgb.push_back(static_cast<unsigned char>(pixel >> 8));
        rgb.push_back(static_cast<unsigned char>(pixel));
    }
    return rgb;
}

// A name beside `path` that no other picture of this or another process is written to.
std::string TemporaryNameFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".new-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// Something that is not a regular file at `path` (a FIFO, a folder) stays: the picture
// would otherwise replace it or, opened, block until someone reads the FIFO.
bool PathTakesAFile(const std::string& path, std::string& error) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        error = "cannot write " + path + ": it is " + FileKindName(status.st_mode) +
                ", not a regular file";
        return false;
    }
    return true;
}

bool WriteImage(png_image& image, const std::vector<unsigned char>& rgb,
                const std::string& temporary, std::string& error) {
    const int descriptor =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        error = strerror(errno);
        return false;
    }
    FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        error = strerror(errno);
        close(descriptor);
        return false;
    }
    const bool written = png_image_write_to_stdio(&image, file, 0, rgb.data(), 0, nullptr) != 0;
    if (!written) {
        error = image.message;
    }
    const bool closed = fclose(file) == 0;
    if (written && !closed) {
        error = strerror(errno);
    }
    return written && closed;
}

} // namespace

bool WritePng(const Framebuffer& framebuffer, const std::string& path, std::string& error) {
    if (framebuffer.Width() <= 0 || framebuffer.Height() <= 0) {
        error = "the screen has no pixels";
        return false;
    }
    if (!PathTakesAFile(path, error)) {
        return false;
    }
    const std::vector<unsigned char> rgb = RgbBytes(framebuffer);
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(framebuffer.Width());
    image.height = static_cast<png_uint_32>(framebuffer.Height());
    image.format = PNG_FORMAT_RGB;
    // Written in full under a new name, then renamed into place: a reader of `path` sees the
    // old picture or the new one, never half of one.
    const std::string temporary = TemporaryNameFor(path);
    std::string why;
    const bool written = WriteImage(image, rgb, temporary, why);
    png_image_free(&image);
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        if (written) {
            why = strerror(errno);
        }
        unlink(temporary.c_str());
        error = "cannot write " + path + ": " + why;
        return false;
    }
    return true;
}

} // namespace platform::display
