// Basic types of the platform, with the device's widths (not the host's).
#pragma once

#ifndef RC_INVOKED
#include <stddef.h>
#include <stdint.h>
#endif

#define WINAPI
#define CALLBACK
#define APIENTRY
// Every platform function is exported from libcoredll.so with C linkage.
#define WINBASEAPI extern "C" __attribute__((visibility("default")))

#ifndef RC_INVOKED
typedef uint32_t DWORD;
// Fixed at 32 bits because long is 64 bits wide on LP64 hosts, which would change the size of
// records such as RECT.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t BOOL;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef uint32_t UINT;
typedef int32_t INT;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef char CHAR;
// char16_t matches the u"" literals that TEXT produces and stays two bytes wide where the host's
// wchar_t is four, so an L"" literal does not convert to LPCWSTR.
typedef char16_t WCHAR;
typedef WCHAR TCHAR;
typedef int32_t HRESULT;
// Product code writes 64-bit values in these: the device's compilers have no <stdint.h>.
typedef uint64_t ULONGLONG;
typedef int64_t LONGLONG;
typedef uint64_t DWORD64;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uint16_t ATOM;

typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* PVOID;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef BOOL* LPBOOL;
typedef WORD* LPWORD;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* PWSTR;
typedef const WCHAR* PCWSTR;
typedef LPWSTR LPTSTR;
typedef LPCWSTR LPCTSTR;
#endif

#define TEXT(quote) u##quote
#define _T(quote) u##quote

#define TRUE 1
#define FALSE 0
#ifndef NULL
#define NULL nullptr
#endif

#define MAXDWORD 0xFFFFFFFFu
#define INFINITE 0xFFFFFFFFu

#ifndef RC_INVOKED
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;
#endif
// FindFirstFileW reports failure with this value. All its bits are set, so a null check does not
// catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// Gives each name a pointer to its own incomplete struct type, so the compiler rejects an HWND
// passed as an HMENU, while either still converts to HANDLE, which is void*.
#define DECLARE_HANDLE(name) typedef struct name##__* name
#ifndef RC_INVOKED
// A time in 100-nanosecond steps since 1 January 1601 (UTC).
typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

DECLARE_HANDLE(HINSTANCE);
typedef HINSTANCE HMODULE;
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HKEY);
DECLARE_HANDLE(HRSRC);
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HFONT);
DECLARE_HANDLE(HBITMAP);
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef HKEY* PHKEY;
typedef HICON HCURSOR;

// A handle stored in 32 bits, as the device's records store them. Window and icon handles
// are small numbers on this platform, so they survive the narrowing; this keeps records
// such as NOTIFYICONDATA at their device size.
template <typename Handle> class Handle32 {
public:
    Handle32() = default;
    // Keeps the low 32 bits alone: 0x10024 comes back unchanged, while 0x100000024 would come back
    // as 0x24. Null becomes 0 and converts back to null. Both conversions are implicit, so a
    // record's field can be used like the handle itself.
    Handle32(Handle handle) : value_(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle))) {}
    operator Handle() const { return reinterpret_cast<Handle>(static_cast<uintptr_t>(value_)); }

private:
    uint32_t value_ = 0;
};

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE, *PSIZE, *LPSIZE;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;
#endif

#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xFFFF))
// The result is unsigned: 0xFFFE0003 gives 0xFFFE, or 65534, and a signed coordinate of -2 appears
// only after a cast to SHORT.
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xFFFF))
// Both halves are cut to WORD before they are joined, so a negative low half cannot spill into the
// high one: MAKELONG(-1, 2) is 0x0002FFFF.
#define MAKELONG(low, high)                                                                        \
    (static_cast<LONG>(static_cast<WORD>(low) |                                                    \
                       (static_cast<DWORD>(static_cast<WORD>(high)) << 16)))
// The step through DWORD stops sign extension on a 64-bit host: MAKELONG(0, 0x8000) is a negative
// LONG, yet the result is 0x80000000 with its upper half clear.
#define MAKEWPARAM(low, high) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(low, high))))
#define MAKELPARAM(low, high) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(low, high))))
#define MAKEINTRESOURCE(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
// Tells a number made by MAKEINTRESOURCE from a pointer to a name: values below 0x10000 count as
// numbers, and so does null.
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)

#ifndef RC_INVOKED
static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(BOOL) == 4);
static_assert(sizeof(WORD) == 2 && sizeof(BYTE) == 1 && sizeof(UINT) == 4);
static_assert(sizeof(WCHAR) == 2);
static_assert(sizeof(ULONGLONG) == 8 && sizeof(LONGLONG) == 8 && sizeof(DWORD64) == 8);
static_assert(sizeof(DWORD_PTR) == sizeof(void*) && sizeof(WPARAM) == sizeof(void*));
static_assert(sizeof(LPARAM) == sizeof(void*) && sizeof(LRESULT) == sizeof(void*));
static_assert(sizeof(Handle32<HWND>) == 4);
#endif
