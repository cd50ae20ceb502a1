// Typing into a one-line text: edit controls and the edit field of a drop-down combo box.
#pragma once

#include <string>

#include <windef.h>

namespace platform::user {

// A typed character (WM_CHAR): printable ones go in at the caret, Backspace removes the one
// before it. Returns true when the text changed.
bool TypeCharacter(std::u16string& text, int& caret, WCHAR character, int limit);
// Caret keys and Delete (WM_KEYDOWN). Returns true when the text changed.
bool PressEditKey(std::u16string& text, int& caret, UINT virtualKey);

} // namespace platform::user
