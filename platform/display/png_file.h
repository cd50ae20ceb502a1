// Framebuffers as PNG files.
#pragma once

#include <string>

#include "display/framebuffer.h"

namespace platform::display {

// Writes an opaque 8-bit RGB PNG under a new name beside `path`, then renames it into
// place; a path that holds something other than a regular file is refused. On failure
// returns false with `error` set to why.
bool WritePng(const Framebuffer& framebuffer, const std::string& path, std::string& error);

} // namespace platform::display
