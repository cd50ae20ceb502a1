/*
 * Applies one typed character or one editing key to a text and its caret, both owned by the
 * caller. The caret is first pulled into the range from 0 to the text length, so a position left
 * over from a longer text does no harm.
 */
#include "user/text_editing.h"

#include <algorithm>

#include <winuser.h>

namespace platform::user {
namespace {

void ClampCaret(const std::u16string& text, int& caret) {
    caret = std::clamp(caret, 0, static_cast<int>(text.size()));
}

} // namespace

bool TypeCharacter(std::u16string& text, int& caret, WCHAR character, int limit) {
    ClampCaret(text, caret);
    if (character == u'\b') {
        if (caret == 0) {
            return false;
        }
        text.erase(static_cast<size_t>(caret - 1), 1);
        --caret;
        return true;
    }
    if (character < 0x20 || character == 0x7F) {
        return false;
    }
    // Checked after Backspace, so a full text can still be shortened. A limit of zero or less
    // means no limit.
    if (limit > 0 && static_cast<int>(text.size()) >= limit) {
        return false;
    }
    text.insert(text.begin() + caret, character);
    ++caret;
    return true;
}

bool PressEditKey(std::u16string& text, int& caret, UINT virtualKey) {
    ClampCaret(text, caret);
    switch (virtualKey) {
    case VK_LEFT:
        caret = std::max(0, caret - 1);
        return false;
    case VK_RIGHT:
        caret = std::min(static_cast<int>(text.size()), caret + 1);
        return false;
    case VK_DELETE:
        if (caret < static_cast<int>(text.size())) {
            text.erase(static_cast<size_t>(caret), 1);
            return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace platform::user
