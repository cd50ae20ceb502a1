// The registry file's text: the .reg format, written as UTF-8.
//
//   [HKEY_LOCAL_MACHINE\Drivers\forkcom3]
//   "Prefix"="COM"
//   "Index"=dword:00000003
//   "Blob"=hex:01,02,03
//   "List"=hex(7):41,00,00,00,00,00
//   @="the key's default value"
//
// Clean strings are written as text with '\' and '"' escaped; a REG_SZ whose bytes are not
// one clean terminated string is written as hex(1): so that it comes back byte for byte.
#pragma once

#include <string>
#include <string_view>

#include "registry/roots.h"

namespace platform::registry {

// Every key and value, except the subtree rebuilt at boot, in order of creation.
std::string WriteRegText(const Roots& roots);

// Fills `roots` (expected empty) from the text; on a malformed text returns false and
// describes the first fault in `problem`. The subtree rebuilt at boot is skipped.
bool ReadRegText(std::string_view text, Roots& roots, std::string& problem);

} // namespace platform::registry
