// The entries of list boxes and combo boxes, kept in the order they were added: these
// controls never sort, since callers mirror positions in lists of their own.
#pragma once

#include <string>

#include "user/window_system.h"

namespace platform::user {

constexpr LRESULT ItemError = -1;

// Each returns what the message returns: the new position, the remaining count, or -1.
LRESULT AddItem(ControlState& state, std::u16string text);
LRESULT InsertItem(ControlState& state, WPARAM position, std::u16string text);
LRESULT DeleteItem(ControlState& state, WPARAM position);
void ResetItems(ControlState& state);
// The first item after `start` (-1: from the top) that begins with `prefix`, ignoring case.
LRESULT FindItem(const ControlState& state, WPARAM start, std::u16string_view prefix);
LRESULT CopyItemText(const ControlState& state, WPARAM position, LPARAM buffer);
LRESULT ItemTextLength(const ControlState& state, WPARAM position);
bool ValidItem(const ControlState& state, WPARAM position);

} // namespace platform::user
