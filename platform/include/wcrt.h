// The wide C runtime for the platform's UTF-16 strings (WCHAR is char16_t, not the host's
// wchar_t). These are C++ overloads beside the host's wchar_t functions.
#pragma once

#ifndef RC_INVOKED
#include <stdarg.h>
#include <stdio.h>
#endif

#include "windef.h"

#ifndef RC_INVOKED
__attribute__((visibility("default"))) size_t wcslen(const WCHAR* text);
__attribute__((visibility("default"))) int wcscmp(const WCHAR* left, const WCHAR* right);
__attribute__((visibility("default"))) int wcsncmp(const WCHAR* left, const WCHAR* right,
                                                   size_t count);
__attribute__((visibility("default"))) int _wcsicmp(const WCHAR* left, const WCHAR* right);
__attribute__((visibility("default"))) const WCHAR* wcsstr(const WCHAR* text, const WCHAR* search);
__attribute__((visibility("default"))) WCHAR* wcsstr(WCHAR* text, const WCHAR* search);
__attribute__((visibility("default"))) WCHAR* wcscpy(WCHAR* destination, const WCHAR* source);
__attribute__((visibility("default"))) WCHAR* wcsncpy(WCHAR* destination, const WCHAR* source,
                                                      size_t count);
__attribute__((visibility("default"))) WCHAR towupper(WCHAR character);
__attribute__((visibility("default"))) WCHAR towlower(WCHAR character);

// Formatting: %d %i %u %x %X %s (a wide string) %S (an 8-bit UTF-8 string, the precision
// counting its bytes) %c %%, with flags '-', '0', '+' and ' ', a width and a precision; the
// l and h length modifiers are accepted and change nothing (the platform's long is 32-bit).
// swprintf never writes more than `count` characters, the terminating zero included,
// terminates whenever count > 0, and returns the length, or -1 when the text was cut.
__attribute__((visibility("default"))) int swprintf(WCHAR* buffer, size_t count,
                                                    const WCHAR* format, ...);
__attribute__((visibility("default"))) int vswprintf(WCHAR* buffer, size_t count,
                                                     const WCHAR* format, va_list arguments);
// Scanning: %d %u %x %s %c (with '*' and a width) and literal characters; whitespace in the
// format skips any whitespace. Returns the number of fields stored, or EOF (-1) when the text
// ends before the first field was converted.
__attribute__((visibility("default"))) int swscanf(const WCHAR* text, const WCHAR* format, ...);

// Opens a file of the device by its device path ("\\Settings.dat" or a bare name); paths
// resolve inside the device root and never outside it. Modes: r, w or a, then any of + b t.
// A refused path gives NULL with errno EACCES or ENOENT and the thread's last error set.
__attribute__((visibility("default"))) FILE* _wfopen(const WCHAR* path, const WCHAR* mode);
#endif
