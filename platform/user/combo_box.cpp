// Combo boxes: CBS_DROPDOWNLIST shows the selected entry, CBS_DROPDOWN has an edit field
// of its own. A tap on the arrow (or anywhere on a drop-down list) opens the list above the
// other controls; a tap on an entry selects it and closes the list. The shown text is kept
// in the window's text, so GetWindowTextW reads what the box shows.
#include <algorithm>

#include <winuser.h>

#include "user/control_access.h"
#include "user/control_geometry.h"
#include "user/item_list.h"
#include "user/list_part.h"
#include "user/messaging.h"
#include "user/text_buffer.h"
#include "user/text_editing.h"
#include "user/window_classes.h"

namespace platform::user {
namespace {

// The two low style bits form one number, CBS_SIMPLE 1, CBS_DROPDOWN 2 or CBS_DROPDOWNLIST 3, so
// they are compared as a whole: a test for bit 2 alone would also accept 3.
bool HasEditField(const Window& combo) {
    return (combo.style & 0x3) == CBS_DROPDOWN || (combo.style & 0x3) == CBS_SIMPLE;
}

// Makes the window text follow the selection: the selected entry, or empty text at -1. The caret
// goes to the end, so it cannot stay beyond a shorter new text. Items are indexed unchecked, so a
// selection of 0 or more must be an existing position.
void ShowSelection(Window& combo) {
    const ControlState& state = combo.control;
    combo.text = state.selection >= 0 ? state.items[state.selection] : std::u16string();
    combo.control.caret = static_cast<int>(combo.text.size());
}

// The item messages a combo box's list part answers as a list box would.
UINT ListPartMessage(UINT message) {
    switch (message) {
    case CB_ADDSTRING:
        return LB_ADDSTRING;
    case CB_INSERTSTRING:
        return LB_INSERTSTRING;
    case CB_DELETESTRING:
        return LB_DELETESTRING;
    case CB_RESETCONTENT:
        return LB_RESETCONTENT;
    case CB_GETCOUNT:
        return LB_GETCOUNT;
    case CB_GETCURSEL:
        return LB_GETCURSEL;
    case CB_SETCURSEL:
        return LB_SETCURSEL;
    case CB_GETLBTEXT:
        return LB_GETTEXT;
    case CB_GETLBTEXTLEN:
        return LB_GETTEXTLEN;
    case CB_FINDSTRING:
        return LB_FINDSTRING;
    default:
        return 0;
    }
}

LRESULT AskListPart(Window& combo, UINT message, WPARAM wParam, LPARAM lParam) {
    return AnswerListPart(combo, ListPartMessage(message), wParam, lParam, DropListGeometryLocked);
}

// Opening an open list sends nothing, because opened is true only on a change from closed to open.
// The parent is told after ChangeWindow has returned and released the lock.
void OpenList(HWND window) {
    bool opened = false;
    ChangeWindow(window, [&](Window& combo) {
        opened = !combo.control.droppedDown;
        if (opened) {
            combo.control.droppedDown = true;
            KeepSelectionInView(combo, DropListGeometryLocked);
        }
    });
    if (opened) {
        NotifyParent(window, CBN_DROPDOWN);
    }
}

// Several paths end here, such as Enter, a tap and loss of focus; only one that finds the list
// open sends CBN_CLOSEUP.
void CloseList(HWND window) {
    bool closed = false;
    ChangeWindow(window, [&](Window& combo) {
        closed = combo.control.droppedDown;
        combo.control.droppedDown = false;
    });
    if (closed) {
        NotifyParent(window, CBN_CLOSEUP);
    }
}

void SelectByUser(HWND window, int item) {
    bool changed = false;
    ChangeWindow(window, [&](Window& combo) {
        changed = ChooseItem(combo, item, DropListGeometryLocked);
        // Needed even when the selection stays the same: WM_SETTEXT can change an edit field while
        // entry 2 stays selected, and choosing entry 2 again then restores its text without
        // CBN_SELCHANGE.
        ShowSelection(combo);
    });
    if (changed) {
        NotifyParent(window, CBN_SELCHANGE);
    }
}

// A tap while the list is open: an entry, the scroll bar, or anywhere else (closes it).
void TapOpenList(HWND window, POINT point) {
    std::optional<int> item = TapListPart(window, point, DropListGeometryLocked);
    // Nothing comes back when the scroll bar took the tap, so the list stays open; -1 means the
    // tap hit no entry and just closes the list.
    if (!item) {
        return;
    }
    if (*item >= 0) {
        // Selecting before closing gives the parent CBN_SELCHANGE ahead of CBN_CLOSEUP.
        SelectByUser(window, *item);
    }
    CloseList(window);
}

void Tap(HWND window, LPARAM lParam) {
    POINT point = ScreenPointOf(window, lParam);
    bool dropped = false;
    bool onArrow = false;
    bool editField = false;
    ReadWindow(window, 0, [&](Window& combo) {
        RECT rect = ScreenRectLocked(combo);
        dropped = combo.control.droppedDown;
        onArrow = point.x >= rect.right - ComboArrowWidthPixels;
        editField = HasEditField(combo);
        return 0;
    });
    if (dropped) {
        TapOpenList(window, point);
        return;
    }
    SetFocus(window);
    if (!editField || onArrow) {
        OpenList(window);
    } else {
        ChangeWindow(window, [](Window& combo) {
            combo.control.caret = static_cast<int>(combo.text.size());
        });
    }
}

// Works on a closed list too. ItemAfterStep gives -1 for an empty list; at either end it gives the
// current entry again, which sends no CBN_SELCHANGE.
void MoveSelection(HWND window, int step) {
    int target = ItemAfterStep(window, step);
    if (target >= 0) {
        SelectByUser(window, target);
    }
}

void TypeInEditField(HWND window, WPARAM character) {
    bool changed = false;
    ChangeWindow(window, [&](Window& combo) {
        if (HasEditField(combo) && combo.enabled) {
            changed = TypeCharacter(combo.text, combo.control.caret, static_cast<WCHAR>(character),
                                    combo.control.textLimit);
            if (changed) {
                // Typed text is the box's value now, not an entry of the list.
                combo.control.selection = -1;
            }
        }
    });
    if (changed) {
        NotifyParent(window, CBN_EDITCHANGE);
    }
}

// Up and Down belong to the list even when the box has an edit field. Enter and Escape both just
// close the list, so an entry already reached with the arrows stays selected.
void PressKey(HWND window, WPARAM key) {
    if (key == VK_UP || key == VK_DOWN) {
        MoveSelection(window, key == VK_UP ? -1 : 1);
        return;
    }
    if (key == VK_RETURN || key == VK_ESCAPE) {
        CloseList(window);
        return;
    }
    bool changed = false;
    ChangeWindow(window, [&](Window& combo) {
        if (HasEditField(combo) && combo.enabled) {
            changed = PressEditKey(combo.text, combo.control.caret, static_cast<UINT>(key));
            if (changed) {
                combo.control.selection = -1;
            }
        }
    });
    if (changed) {
        NotifyParent(window, CBN_EDITCHANGE);
    }
}

// WM_SETTEXT: an edit field takes any text; a drop-down list selects the matching entry,
// and the empty text clears the selection.
LRESULT SetText(Window& combo, LPARAM lParam) {
    std::u16string text = TextOfParameter(lParam);
    if (HasEditField(combo)) {
        combo.text = text;
        combo.control.caret = static_cast<int>(text.size());
        return TRUE;
    }
    if (text.empty()) {
        combo.control.selection = -1;
        ShowSelection(combo);
        return TRUE;
    }
    LRESULT found = FindItem(combo.control, static_cast<WPARAM>(-1), text);
    // The ItemError test must come first, since -1 is no index into items. On CB_ERR the selection
    // and the text stay as they were.
    if (found == ItemError || combo.control.items[found].size() != text.size()) {
        return CB_ERR;
    }
    combo.control.selection = static_cast<int>(found);
    ShowSelection(combo);
    return TRUE;
}

// The text is refreshed after a failure too: a position that is not valid clears the selection, so
// the box then shows empty text.
LRESULT SetSelection(Window& combo, WPARAM position) {
    LRESULT result = AskListPart(combo, CB_SETCURSEL, position, 0);
    ShowSelection(combo);
    return result;
}

LRESULT DeleteEntry(Window& combo, WPARAM position) {
    int before = combo.control.selection;
    LRESULT result = AskListPart(combo, CB_DELETESTRING, position, 0);
    // A selection that goes from an entry to -1 was cleared by this deletion, so a drop-down list
    // must stop showing the entry. A box with an edit field keeps its text.
    if (result != ItemError && before >= 0 && combo.control.selection < 0 && !HasEditField(combo)) {
        ShowSelection(combo);
    }
    return result;
}

// Picks the messages that ItemMessage answers. One listed here without a case there would reach
// its default branch, be translated to 0 and get the answer 0.
bool IsItemMessage(UINT message) {
    if (ListPartMessage(message) != 0) {
        return true;
    }
    switch (message) {
    case CB_SELECTSTRING:
    case CB_GETITEMDATA:
    case CB_SETITEMDATA:
    case CB_GETDROPPEDSTATE:
    case CB_LIMITTEXT:
    case CB_GETEDITSEL:
    case CB_SETEDITSEL:
    case WM_SETTEXT:
        return true;
    default:
        return false;
    }
}

LRESULT ItemMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    ChangeWindow(window, [&](Window& combo) {
        ControlState& state = combo.control;
        switch (message) {
        case CB_ADDSTRING:
        case CB_INSERTSTRING:
            result = lParam != 0 ? AskListPart(combo, message, wParam, lParam) : CB_ERR;
            break;
        case CB_DELETESTRING:
            result = DeleteEntry(combo, wParam);
            break;
        case CB_RESETCONTENT:
            AskListPart(combo, message, wParam, lParam);
            if (!HasEditField(combo)) {
                ShowSelection(combo);
            }
            break;
        case CB_SETCURSEL:
            result = SetSelection(combo, wParam);
            break;
        case CB_SELECTSTRING: {
            LRESULT found = FindItem(state, wParam, TextOfParameter(lParam));
            // Unlike CB_SETCURSEL with a bad position, a failed search leaves the selection as it
            // was.
            result = found == ItemError ? CB_ERR : SetSelection(combo, static_cast<WPARAM>(found));
            break;
        }
        case CB_GETITEMDATA:
            // itemData is indexed by the entry's position, so it must keep one slot for each
            // entry. A stored value of -1 cannot be told from CB_ERR.
            result = ValidItem(state, wParam) ? state.itemData[wParam] : CB_ERR;
            break;
        case CB_SETITEMDATA:
            if (ValidItem(state, wParam)) {
                state.itemData[wParam] = lParam;
            } else {
                result = CB_ERR;
            }
            break;
        case CB_GETDROPPEDSTATE:
            result = state.droppedDown ? TRUE : FALSE;
            break;
        case CB_LIMITTEXT:
            // Capped before the cast, so 0xFFFFFFFF becomes the largest int and not -1.
            state.textLimit = static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFF));
            result = TRUE;
            break;
        case CB_GETEDITSEL:
            // The box keeps a caret but no selected range, so start and end are equal: caret 5
            // gives 0x00050005.
            result = MAKELONG(state.caret, state.caret);
            break;
        case CB_SETEDITSEL:
            // Only the start in the low word counts. It is read as signed, so 0xFFFF is -1 and
            // becomes 0, while 50 in a text of 8 characters becomes 8.
            state.caret = std::clamp(static_cast<int>(static_cast<short>(LOWORD(lParam))), 0,
                                     static_cast<int>(combo.text.size()));
            result = TRUE;
            break;
        case WM_SETTEXT:
            result = SetText(combo, lParam);
            break;
        default: // the entries' own messages, answered as a list box answers them
            result = AskListPart(combo, message, wParam, lParam);
            break;
        }
    });
    return result;
}

} // namespace

LRESULT CALLBACK ComboBoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (IsItemMessage(message)) {
        return ItemMessage(window, message, wParam, lParam);
    }
    switch (message) {
    case CB_SHOWDROPDOWN:
        if (wParam != 0) {
            OpenList(window);
        } else {
            CloseList(window);
        }
        return TRUE;
    case WM_LBUTTONDOWN:
        Tap(window, lParam);
        return 0;
    case WM_CHAR:
        TypeInEditField(window, wParam);
        return 0;
    case WM_KEYDOWN:
        PressKey(window, wParam);
        return 0;
    case WM_SETFOCUS:
        NotifyParent(window, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        // Closing first puts CBN_CLOSEUP ahead of CBN_KILLFOCUS.
        CloseList(window);
        NotifyParent(window, CBN_KILLFOCUS);
        return 0;
    case WM_GETDLGCODE:
        // Asks the dialog to leave the arrow keys to the box; otherwise they would move the focus
        // between controls.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace platform::user
