// Conversions between the platform's UTF-16 text and the host's UTF-8.
#pragma once

#include <string>
#include <string_view>

#include <windef.h>

namespace platform {

// Unpaired surrogates become U+FFFD; invalid UTF-8 sequences likewise.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// A zero-terminated platform string as a view; a null pointer gives an empty view.
std::u16string_view WideView(const WCHAR* text);

} // namespace platform
