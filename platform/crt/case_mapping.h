// Simple (one unit to one unit) case mapping of UTF-16 code units: ASCII, Latin-1,
// Latin Extended-A, basic Greek and Cyrillic. Shared by towupper/towlower, _wcsicmp and the
// registry's case-insensitive names.
#pragma once

namespace platform::crt {

char16_t ToUpper(char16_t character);
char16_t ToLower(char16_t character);

} // namespace platform::crt
