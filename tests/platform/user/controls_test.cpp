// Combo boxes, list boxes and buttons: their messages, their notifications and taps on them.
#include <windows.h>

#include <host/user.h>

#include <gtest/gtest.h>

#include "dialog_fixture.h"

using namespace user_tests;

namespace {

// These ids tie the template to the tests: dialog.Item finds a control by its id, and the recorded
// notifications carry the same number.
constexpr int InputCombo = 1002;
constexpr int ListCombo = 1007;
constexpr int OutputList = 1006;
constexpr int AddButton = 1008;

TemplateBuilder PortsDialog() {
    TemplateBuilder dialog(WS_POPUP | WS_CAPTION, 0, 0, 113, 116, u"Ports");
    // As usual for a combo box, the height of 98 covers the opened list too, not just the box that
    // is seen when it is closed.
    dialog.Add(ComboBoxAtom, WS_VISIBLE | CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP, 28, 11, 76, 98,
               InputCombo);
    dialog.Add(ComboBoxAtom, WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 11, 30, 47,
               50, ListCombo);
    // The list is deliberately low, since the scrolling test needs five entries not to fit.
    // LBS_NOINTEGRALHEIGHT keeps this height from being rounded to whole entries.
    dialog.Add(ListBoxAtom,
               WS_VISIBLE | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_VSCROLL | WS_TABSTOP,
               64, 58, 38, 23, OutputList);
    dialog.Add(ButtonAtom, WS_VISIBLE | WS_TABSTOP, 11, 74, 47, 15, AddButton, u"Add");
    // The frame encloses the list and the Add button, so taps on those two also lie within its
    // rectangle and must still reach them.
    dialog.Add(ButtonAtom, WS_VISIBLE | BS_GROUPBOX, 3, 48, 107, 63, 0xFFFF, u"Output");
    return dialog;
}

// Works for both kinds of control, with the message chosen by the caller. These messages carry no
// buffer size, so the entries used in tests must stay below 64 characters.
std::u16string ItemText(HWND control, UINT getText, int index) {
    WCHAR text[64] = {};
    SendMessageW(control, getText, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return text;
}

std::u16string TextOf(HWND window) {
    WCHAR text[64] = {};
    GetWindowTextW(window, text, 64);
    return text;
}

void AddItems(HWND control, UINT add, std::initializer_list<const char16_t*> items) {
    for (const char16_t* item : items) {
        SendMessageW(control, add, 0, reinterpret_cast<LPARAM>(item));
    }
}

// The commands are taken into a local first, so that begin and end belong to the same sequence. A
// pair is the control's id followed by the notification code, and swapping them would count
// nothing.
size_t CountCommand(WORD id, WORD code) {
    auto commands = DialogRecord::Instance().Commands();
    return static_cast<size_t>(
        std::count(commands.begin(), commands.end(), std::make_pair(id, code)));
}

bool HasCommand(WORD id, WORD code) {
    auto commands = DialogRecord::Instance().Commands();
    return std::find(commands.begin(), commands.end(), std::make_pair(id, code)) != commands.end();
}

TEST(ComboBox, KeepsEntriesInTheOrderAddedAndShiftsThemOnDelete) {
    // The record is one object shared by all tests. It is cleared before the dialog starts, so
    // notifications from an earlier dialog can't satisfy a check here.
    DialogRecord::Instance().Reset();
    DialogThread dialog(PortsDialog());
    HWND combo = dialog.Item(ListCombo);
    AddItems(combo, CB_ADDSTRING, {u"COM9:", u"COM0:", u"COM5:", u"COM3:"});
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(ItemText(combo, CB_GETLBTEXT, 0), u"COM9:");
    EXPECT_EQ(ItemText(combo, CB_GETLBTEXT, 3), u"COM3:");

    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 2, 0), 2);
    EXPECT_EQ(TextOf(combo), u"COM5:");
    // A deletion answers with the number of entries left. COM5: was selected at index 2 and now
    // stands at 1, so the selection has to follow the entry and not keep its number.
    EXPECT_EQ(SendMessageW(combo, CB_DELETESTRING, 0, 0), 3);
    EXPECT_EQ(ItemText(combo, CB_GETLBTEXT, 0), u"COM0:");
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1)
        << "the selection moves up with its entry";
    // This deletes the selected entry itself. No neighbour takes over: the selection and the text
    // shown are both cleared.
    EXPECT_EQ(SendMessageW(combo, CB_DELETESTRING, 1, 0), 2);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(TextOf(combo), u"");
    // Two entries are left, so 5 and 9 are both out of range. Each call must answer CB_ERR, and
    // the failed selection leaves nothing selected.
    EXPECT_EQ(SendMessageW(combo, CB_DELETESTRING, 5, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 9, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
}

TEST(ComboBox, SettingTheEmptyTextOfADropDownListClearsItsSelection) {
    DialogRecord::Instance().Reset();
    DialogThread dialog(PortsDialog());
    HWND combo = dialog.Item(ListCombo);
    AddItems(combo, CB_ADDSTRING, {u"COM0:", u"COM4:"});
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    // A drop-down list has no field to type in, and its text is that of the selected entry. Empty
    // text matches no entry, so the call succeeds by taking the selection away.
    EXPECT_TRUE(SetWindowTextW(combo, u""));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(TextOf(combo), u"");
}

TEST(ComboBox, ATapOpensTheListAndATapOnAnEntrySelectsItAndClosesIt) {
    DialogRecord::Instance().Reset();
    DialogThread dialog(PortsDialog());
    HWND combo = dialog.Item(ListCombo);
    AddItems(combo, CB_ADDSTRING, {u"COM0:", u"COM3:", u"COM4:"});
    Tap(combo);
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_TRUE(HasCommand(ListCombo, CBN_DROPDOWN));

    RECT item{};
    // The rectangle is asked for while the list is open, and is compared with window coordinates
    // and tapped without conversion, so it has to be in screen coordinates.
    ASSERT_TRUE(HostGetListItemRect(combo, 1, &item));
    RECT comboRect{};
    GetWindowRect(combo, &comboRect);
    EXPECT_GE(item.top, comboRect.bottom) << "the list opens below the box";
    POINT centre = CentreOf(item);
    HostInjectTap(centre.x, centre.y);

    // The results are checked without waiting, so the tap must have been handled completely by the
    // time HostInjectTap returns.
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(TextOf(combo), u"COM3:");
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_TRUE(HasCommand(ListCombo, CBN_SELCHANGE));
    EXPECT_TRUE(HasCommand(ListCombo, CBN_CLOSEUP));
}

TEST(ComboBox, AnOpenListLiesAboveTheControlsBelowIt) {
    DialogRecord::Instance().Reset();
    TemplateBuilder overlapping(WS_POPUP | WS_CAPTION, 0, 0, 113, 116, u"Overlap");
    overlapping.Add(ComboBoxAtom, WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL, 10, 30, 60, 60,
                    ListCombo);
    // The button starts at 45, below the combo box at 30 but within the 60 units that include its
    // open list, and has the same left edge and width. An entry of the list can therefore cover
    // it.
    overlapping.Add(ButtonAtom, WS_VISIBLE, 10, 45, 60, 14, AddButton, u"Below");
    DialogThread dialog(overlapping);
    HWND combo = dialog.Item(ListCombo);
    AddItems(combo, CB_ADDSTRING, {u"COM0:", u"COM3:"});
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    RECT item{};
    ASSERT_TRUE(HostGetListItemRect(combo, 0, &item));
    RECT below{};
    GetWindowRect(dialog.Item(AddButton), &below);
    POINT centre = CentreOf(item);
    // Confirms the layout the test depends on. If the entry didn't lie over the button, the
    // missing click at the end would prove nothing.
    ASSERT_GE(centre.y, below.top) << "the entry should lie over the button";
    ASSERT_LT(centre.y, below.bottom);
    HostInjectTap(centre.x, centre.y);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_FALSE(HasCommand(AddButton, BN_CLICKED));
}

TEST(ComboBox, TheEditFieldTakesTypedTextAndReportsFocus) {
    DialogRecord::Instance().Reset();
    DialogThread dialog(PortsDialog());
    HWND combo = dialog.Item(InputCombo);
    AddItems(combo, CB_ADDSTRING, {u"Serial COM1:", u"COM2:"});
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    Tap(dialog.Item(AddButton)); // the focus goes elsewhere first
    RECT rect{};
    GetWindowRect(combo, &rect);
    // Five pixels from the left edge is inside the text field, well away from the arrow at the
    // right that opens the list.
    HostInjectTap(rect.left + 5, (rect.top + rect.bottom) / 2);
    EXPECT_TRUE(HasCommand(InputCombo, CBN_SETFOCUS));
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0)) << "a tap on the field types";

    SetWindowTextW(combo, u"");
    // Typing goes to the control with the focus, which the tap above provided. The five characters
    // less the one removed by the backspace leave "com5", which is none of the entries.
    HostInjectText(u"com5x");
    HostInjectKey(VK_BACK);
    EXPECT_EQ(TextOf(combo), u"com5");
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR) << "typed text is no entry";

    Tap(dialog.Item(AddButton));
    EXPECT_TRUE(HasCommand(InputCombo, CBN_KILLFOCUS));
}

TEST(ListBox, KeepsOrderNotifiesOnTapAndScrollsWhenFull) {
    DialogRecord::Instance().Reset();
    DialogThread dialog(PortsDialog());
    HWND list = dialog.Item(OutputList);
    AddItems(list, LB_ADDSTRING, {u"COM7:", u"COM3:", u"COM8:", u"COM1:", u"COM6:"});
    EXPECT_EQ(ItemText(list, LB_GETTEXT, 0), u"COM7:");
    EXPECT_EQ(ItemText(list, LB_GETTEXT, 4), u"COM6:");
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);

    RECT item{};
    // Entry 1 is visible without scrolling, so its rectangle can be tapped. The call fails for an
    // entry out of view, which is used below to show that the list is full.
    ASSERT_TRUE(HostGetListItemRect(list, 1, &item));
    POINT centre = CentreOf(item);
    HostInjectTap(centre.x, centre.y);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
    EXPECT_TRUE(HasCommand(OutputList, LBN_SELCHANGE));

    EXPECT_FALSE(HostGetListItemRect(list, 4, &item)) << "five entries do not fit";
    RECT rect{};
    GetWindowRect(list, &rect);
    HostInjectTap(rect.right - 4, rect.bottom - 3); // the lower half of the scroll bar
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 1);

    // COM3: was selected at index 1. With the entry before it gone, the selection must read 0 and
    // still mean COM3:.
    EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 0, 0), 4);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(ItemText(list, LB_GETTEXT, 0), u"COM3:");
}

// The messages by which a list box and a combo box keep their entries: both kinds must
// answer them alike, whichever kind a dialog uses.
struct EntryMessages {
    const char* kind;
    int id;
    // All of these are message numbers except `selectionChange`, which is the notification code
    // the parent receives.
    UINT add, insert, remove, reset, count, getSelection, setSelection, getText, textLength, find,
        selectionChange;
};

// LB_ERR and CB_ERR are both -1, which lets the shared tests compare with -1 for either kind.
const EntryMessages BothKinds[] = {
    {"list box", OutputList, LB_ADDSTRING, LB_INSERTSTRING, LB_DELETESTRING, LB_RESETCONTENT,
     LB_GETCOUNT, LB_GETCURSEL, LB_SETCURSEL, LB_GETTEXT, LB_GETTEXTLEN, LB_FINDSTRING,
     LBN_SELCHANGE},
    {"combo box", ListCombo, CB_ADDSTRING, CB_INSERTSTRING, CB_DELETESTRING, CB_RESETCONTENT,
     CB_GETCOUNT, CB_GETCURSEL, CB_SETCURSEL, CB_GETLBTEXT, CB_GETLBTEXTLEN, CB_FINDSTRING,
     CBN_SELCHANGE},
};

TEST(ListBoxAndComboBox, KeepTheirEntriesAndSelectionAlike) {
    for (const EntryMessages& kind : BothKinds) {
        SCOPED_TRACE(kind.kind);
        DialogRecord::Instance().Reset();
        DialogThread dialog(PortsDialog());
        HWND control = dialog.Item(kind.id);
        auto send = [control](UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
            return SendMessageW(control, message, wParam, lParam);
        };
        auto text = [](const char16_t* value) { return reinterpret_cast<LPARAM>(value); };

        EXPECT_EQ(send(kind.add, 0, text(u"COM9:")), 0);
        EXPECT_EQ(send(kind.add, 0, text(u"COM0:")), 1);
        // Inserting at 1 pushes COM0: down, giving COM9:, COM5:, COM0:. The indices in the checks
        // that follow refer to this order.
        EXPECT_EQ(send(kind.insert, 1, text(u"COM5:")), 1);
        EXPECT_EQ(send(kind.insert, 7, text(u"COM6:")), -1) << "beyond the end";
        EXPECT_EQ(send(kind.count), 3);
        EXPECT_EQ(ItemText(control, kind.getText, 2), u"COM0:");
        EXPECT_EQ(send(kind.textLength, 1), 5);
        EXPECT_EQ(send(kind.textLength, 3), -1);
        // A search begins behind the index given, so -1 means from the first entry. Starting from
        // 1 it finds COM0: at 2, and starting from 2 it goes round and finds COM9: at 0.
        EXPECT_EQ(send(kind.find, static_cast<WPARAM>(-1), text(u"com0")), 2) << "any case";
        EXPECT_EQ(send(kind.find, 1, text(u"COM")), 2) << "from behind the start";
        EXPECT_EQ(send(kind.find, 2, text(u"COM")), 0) << "round past the end";
        EXPECT_EQ(send(kind.find, static_cast<WPARAM>(-1), text(u"COM7")), -1);

        EXPECT_EQ(send(kind.setSelection, 1), 1);
        // COM5: was selected at 1. An entry inserted before it moves the selection to 2, and
        // removing that entry brings it back to 1.
        EXPECT_EQ(send(kind.insert, 0, text(u"COM3:")), 0);
        EXPECT_EQ(send(kind.getSelection), 2) << "the selection moves with its entry";
        EXPECT_EQ(send(kind.remove, 0), 3);
        EXPECT_EQ(send(kind.getSelection), 1);
        // Three entries are left, so 3 is just past the last index. The call fails and also drops
        // the selection that was there.
        EXPECT_EQ(send(kind.setSelection, 3), -1);
        EXPECT_EQ(send(kind.getSelection), -1);
        EXPECT_EQ(CountCommand(static_cast<WORD>(kind.id), static_cast<WORD>(kind.selectionChange)),
                  0u)
            << "only the user's choice is told to the parent";

        send(kind.reset);
        EXPECT_EQ(send(kind.count), 0);
        EXPECT_EQ(send(kind.getSelection), -1);
    }
}

TEST(ListBoxAndComboBox, UpAndDownMoveTheSelectionWithinTheEntries) {
    for (const EntryMessages& kind : BothKinds) {
        SCOPED_TRACE(kind.kind);
        DialogRecord::Instance().Reset();
        DialogThread dialog(PortsDialog());
        HWND control = dialog.Item(kind.id);
        // The key is sent straight to the control, so it needs no focus. With no entries the
        // selection must stay at -1, and the count further down shows that no notification was
        // sent for it either.
        SendMessageW(control, WM_KEYDOWN, VK_DOWN, 0);
        EXPECT_EQ(SendMessageW(control, kind.getSelection, 0, 0), -1) << "no entries yet";

        AddItems(control, kind.add, {u"COM1:", u"COM2:", u"COM3:"});
        // From no selection the keys lead to 0, 1 and 2, stay at 2 at the end, and go back to 1.
        // That is five keys but four changes, hence the four notifications expected below.
        for (auto [key, selection] :
             {std::pair{VK_DOWN, 0}, {VK_DOWN, 1}, {VK_DOWN, 2}, {VK_DOWN, 2}, {VK_UP, 1}}) {
            SendMessageW(control, WM_KEYDOWN, key, 0);
            EXPECT_EQ(SendMessageW(control, kind.getSelection, 0, 0), selection);
        }
        EXPECT_EQ(CountCommand(static_cast<WORD>(kind.id), static_cast<WORD>(kind.selectionChange)),
                  4u)
            << "a key that cannot move the selection changes nothing";
        if (kind.id == ListCombo) {
            EXPECT_EQ(TextOf(control), u"COM2:") << "the box shows the entry chosen";
        }
    }
}

TEST(Taps, ReachTheControlUnderThemButNotADisabledOne) {
    DialogRecord::Instance().Reset();
    DialogThread dialog(PortsDialog());
    HWND add = dialog.Item(AddButton);
    Tap(add);
    EXPECT_EQ(CountCommand(AddButton, BN_CLICKED), 1u);

    EnableWindow(add, FALSE);
    Tap(add);
    // The tap before the button was disabled could have given it the focus, so the space bar is
    // tried as well. The count must stay at the single click from before.
    HostInjectKey(VK_SPACE);
    EXPECT_EQ(CountCommand(AddButton, BN_CLICKED), 1u);

    HWND list = dialog.Item(OutputList);
    AddItems(list, LB_ADDSTRING, {u"COM3:"});
    EnableWindow(list, FALSE);
    Tap(list);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST(Taps, AButtonClicksOnlyWhenTheStylusIsLiftedOverIt) {
    DialogRecord::Instance().Reset();
    DialogThread dialog(PortsDialog());
    RECT add{};
    GetWindowRect(dialog.Item(AddButton), &add);
    POINT centre = CentreOf(add);
    // The first call puts the stylus down on the button, which then reports itself pushed. The
    // next takes it 30 pixels past the right edge and the last lifts it there, so the press ends
    // without a click.
    HostInjectStylus(0, centre.x, centre.y);
    EXPECT_EQ(SendMessageW(dialog.Item(AddButton), BM_GETSTATE, 0, 0), BST_PUSHED);
    HostInjectStylus(1, add.right + 30, centre.y);
    HostInjectStylus(2, add.right + 30, centre.y);
    EXPECT_FALSE(HasCommand(AddButton, BN_CLICKED));
}

} // namespace
