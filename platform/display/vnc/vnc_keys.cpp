/*
 * Turns a keysym into either a virtual key or UTF-16 text, never both. The table of control keys
 * is asked first, and the code point rules run only when it has no entry. A keysym that neither
 * knows leaves both fields empty, and the viewer's key handler then posts nothing.
 */
#include "display/vnc/vnc_keys.h"

#include <rfb/keysym.h>
#include <winuser.h>

namespace platform::display {

namespace {

// Keysyms 0x01000000 + U name the Unicode character U.
constexpr uint32_t UnicodeKeysymBase = 0x01000000;
constexpr uint32_t LargestCodePoint = 0x10FFFF;

UINT VirtualKeyFor(uint32_t keysym) {
    switch (keysym) {
    case XK_Return:
    case XK_KP_Enter:
        return VK_RETURN;
    case XK_Escape:
        return VK_ESCAPE;
    case XK_Tab:
        return VK_TAB;
    case XK_BackSpace:
        return VK_BACK;
    case XK_Delete:
    case XK_KP_Delete:
        return VK_DELETE;
    case XK_Up:
    case XK_KP_Up:
        return VK_UP;
    case XK_Down:
    case XK_KP_Down:
        return VK_DOWN;
    case XK_Left:
    case XK_KP_Left:
        return VK_LEFT;
    case XK_Right:
    case XK_KP_Right:
        return VK_RIGHT;
    default:
        return 0;
    }
}

// The character a keysym types, or 0: Latin-1 keysyms are their own code points.
uint32_t CodePointFor(uint32_t keysym) {
    // The gap from 0x7F to 0x9F holds control codes, which type nothing.
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
        return keysym;
    }
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
        return u'0' + (keysym - XK_KP_0);
    }
    // Strictly greater, since U+0000 could not be told from the 0 that means no character.
    if (keysym > UnicodeKeysymBase && keysym - UnicodeKeysymBase <= LargestCodePoint) {
        const uint32_t codePoint = keysym - UnicodeKeysymBase;
        // Surrogates are halves of a UTF-16 pair, not characters, so a lone one is dropped.
        return codePoint >= 0xD800 && codePoint <= 0xDFFF ? 0 : codePoint;
    }
    return 0;
}

std::u16string Utf16(uint32_t codePoint) {
    if (codePoint < 0x10000) {
        return std::u16string(1, static_cast<char16_t>(codePoint));
    }
    // U+1F600 leaves 0xF600 here: the upper ten bits, 0x3D, give 0xD83D and the lower ten, 0x200,
    // give 0xDE00.
    codePoint -= 0x10000;
    return {static_cast<char16_t>(0xD800 + (codePoint >> 10)),
            static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF))};
}

} // namespace

DeviceKey TranslateKeysym(uint32_t keysym) {
    DeviceKey key;
    key.virtualKey = VirtualKeyFor(keysym);
    if (key.virtualKey == 0) {
        if (const uint32_t codePoint = CodePointFor(keysym); codePoint != 0) {
            key.text = Utf16(codePoint);
        }
    }
    return key;
}

} // namespace platform::display
