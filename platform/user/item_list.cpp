/*
 * Edits and searches the entries of a ControlState, whose items and itemData run in parallel and
 * must change together. The selection and topIndex point into them, so insertions and deletions
 * adjust these as well. Nothing here takes a lock; the caller must keep the state from changing
 * during a call. Positions come straight from message parameters and are checked before use.
 */
#include "user/item_list.h"

#include <algorithm>

namespace platform::user {
namespace {

// Folds only a to z; other letters, such as accented ones, must match exactly.
char16_t Upper(char16_t character) {
    return character >= u'a' && character <= u'z' ? character - u'a' + u'A' : character;
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
    // This test must come first, since std::equal reads as many characters from text as the prefix
    // has. An empty prefix matches any text.
    if (prefix.size() > text.size()) {
        return false;
    }
    return std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char16_t left, char16_t right) { return Upper(left) == Upper(right); });
}

int Count(const ControlState& state) {
    return static_cast<int>(state.items.size());
}

} // namespace

bool ValidItem(const ControlState& state, WPARAM position) {
    // WPARAM is unsigned, so -1 arrives as a huge value and fails here too.
    return position < state.items.size();
}

LRESULT AddItem(ControlState& state, std::u16string text) {
    state.items.push_back(std::move(text));
    state.itemData.push_back(0);
    return Count(state) - 1;
}

LRESULT InsertItem(ControlState& state, WPARAM position, std::u16string text) {
    auto index = static_cast<intptr_t>(position);
    if (index == -1) {
        return AddItem(state, std::move(text));
    }
    // An index equal to the count is valid and inserts at the end.
    if (index < 0 || index > Count(state)) {
        return ItemError;
    }
    state.items.insert(state.items.begin() + index, std::move(text));
    state.itemData.insert(state.itemData.begin() + index, 0);
    // Keeps the selection on the same entry: with 2 selected, inserting at 2 moves it to 3,
    // inserting at 3 leaves it. No selection (-1) is below any index here.
    if (state.selection >= index) {
        ++state.selection;
    }
    return index;
}

LRESULT DeleteItem(ControlState& state, WPARAM position) {
    if (!ValidItem(state, position)) {
        return ItemError;
    }
    auto index = static_cast<int>(position);
    state.items.erase(state.items.begin() + index);
    state.itemData.erase(state.itemData.begin() + index);
    // The entries behind move up; a selection on the deleted entry is gone.
    if (state.selection == index) {
        state.selection = -1;
    } else if (state.selection > index) {
        --state.selection;
    }
    // With five entries and topIndex 4, a deletion leaves four and topIndex becomes 3. The inner
    // max keeps the upper bound at 0 for an empty list.
    state.topIndex = std::clamp(state.topIndex, 0, std::max(0, Count(state) - 1));
    return Count(state);
}

void ResetItems(ControlState& state) {
    state.items.clear();
    state.itemData.clear();
    state.selection = -1;
    state.topIndex = 0;
}

LRESULT FindItem(const ControlState& state, WPARAM start, std::u16string_view prefix) {
    int count = Count(state);
    auto first = static_cast<intptr_t>(start);
    // With four entries and start 2, the search visits 3, 0, 1 and then 2 itself.
    int from = first < 0 || first >= count ? 0 : static_cast<int>(first) + 1;
    for (int step = 0; step < count; ++step) {
        int index = (from + step) % count;
        if (StartsWith(state.items[index], prefix)) {
            return index;
        }
    }
    return ItemError;
}

LRESULT CopyItemText(const ControlState& state, WPARAM position, LPARAM buffer) {
    if (!ValidItem(state, position) || buffer == 0) {
        return ItemError;
    }
    // The caller's buffer must hold the text: the platform sizes it by the text length.
    const std::u16string& text = state.items[position];
    auto* out = reinterpret_cast<WCHAR*>(buffer);
    std::copy(text.begin(), text.end(), out);
    // The terminator needs one more place than the returned length.
    out[text.size()] = 0;
    return static_cast<LRESULT>(text.size());
}

LRESULT ItemTextLength(const ControlState& state, WPARAM position) {
    return ValidItem(state, position) ? static_cast<LRESULT>(state.items[position].size())
                                      : ItemError;
}

} // namespace platform::user
