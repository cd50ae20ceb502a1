// The loader behind LoadLibraryW, for platform code that loads host libraries itself.
#pragma once

#include <string>

#include <windef.h>

namespace platform::kernel {

// Loads a library by its host path, counted per file and with the DllMain calls of
// LoadLibraryW. Returns NULL with `error` set on failure. Device paths go through
// LoadLibraryW, which confines them to the device root.
HMODULE LoadHostModule(const std::string& hostPath, DWORD& error);

} // namespace platform::kernel
