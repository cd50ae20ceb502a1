#include "display/png_file.h"

#include <cstring>
#include <vector>

#include <png.h>

namespace platform::display {

bool WritePng(const Framebuffer& framebuffer, const std::string& path, std::string& error) {
    if (framebuffer.Width() <= 0 || framebuffer.Height() <= 0) {
        error = "the screen has no pixels";
        return false;
    }
    std::vector<unsigned char> rgb;
    rgb.reserve(framebuffer.Pixels().size() * 3);
    for (const Color pixel : framebuffer.Pixels()) {
        rgb.push_back(static_cast<unsigned char>(pixel >> 16));
        rgb.push_back(static_cast<unsigned char>(pixel >> 8));
        rgb.push_back(static_cast<unsigned char>(pixel));
    }
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(framebuffer.Width());
    image.height = static_cast<png_uint_32>(framebuffer.Height());
    image.format = PNG_FORMAT_RGB;
    if (png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) == 0) {
        error = "cannot write " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

} // namespace platform::display
