// What the device screen shows, as a consistent copy of the window system's state. The
// renderer draws only from this, and hit testing uses the same geometry, so what a tap
// reaches is what the screen shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windef.h>

namespace platform::user {

// Fixed geometry of the screen, in pixels.
struct ScreenLayout {
    int width = 240;
    int height = 320;
    RECT topBar{};     // title of the foreground window, tray icons, the "ok" button
    RECT okButton{};   // inside topBar; empty when the foreground dialog has none
    RECT workArea{};   // below the top bar: where full-screen dialogs go
    RECT inputPanel{}; // the on-screen keyboard at the bottom, while it is up
};

enum class ControlKind { Button, GroupBox, Static, IconStatic, ComboBox, ListBox, Edit, Other };

struct ControlView {
    HWND handle = nullptr;
    int id = -1;
    ControlKind kind = ControlKind::Other;
    DWORD style = 0;
    std::u16string text; // a combo box's edit or selected text; a button's caption
    RECT rect{};         // screen pixels
    bool enabled = true;
    bool visible = true;
    bool focused = false;
    bool pressed = false;              // a push button held down by the stylus
    std::vector<std::u16string> items; // combo box and list box entries
    int selection = -1;
    int topIndex = 0;         // first visible item of a list box or an open drop-down
    bool droppedDown = false; // a combo box whose list is open
    RECT dropRect{};          // the open list, screen pixels (drawn above everything else)
    int caret = -1;           // caret position in `text` of a focused edit field, else -1
    HICON icon = nullptr;     // SS_ICON statics
    std::u16string className; // "BUTTON", "COMBOBOX", ...
    int itemHeight = 0;       // rows of a list box or an open drop-down list
    bool scrollBar = false;   // that list shows a scroll bar, ScrollBarWidth wide at its right
};

constexpr int ScrollBarWidth = 13;

struct WindowView {
    HWND handle = nullptr;
    std::u16string title;
    RECT rect{}; // screen pixels
    DWORD style = 0;
    bool enabled = true;
    bool doneButton = false; // initialised with the "ok" button in the top bar
    bool messageBox = false;
    UINT messageBoxType = 0;           // MB_* flags of a message box
    std::u16string messageText;        // the text of a message box
    std::vector<ControlView> controls; // children in z-order, bottom first
    std::u16string className;
    bool visible = true;
    bool shownOnce = true; // false for a window not yet shown since it was made
    DWORD processId = 0;
};

struct TrayIconView {
    HWND owner = nullptr;
    UINT id = 0;
    HICON icon = nullptr;
    RECT rect{}; // in the top bar
};

struct ScreenView {
    ScreenLayout layout;
    std::vector<WindowView> windows; // visible top-level windows, bottom first
    HWND foreground = nullptr;
    std::vector<TrayIconView> tray;
    bool inputPanelUp = false;
};

ScreenView SnapshotScreen();
// Every top-level window of this process, hidden ones too, bottom first.
std::vector<WindowView> SnapshotTopLevelWindows();

// Where entry `item` of a list box, or of a combo box's open list, shows; false when it is
// scrolled out of view (or the list is closed).
bool ListItemRect(const ControlView& control, int item, RECT& rect);

// Increases with every change that shows; back ends wait on it instead of polling.
uint64_t ScreenGeneration();
// Returns the new generation once it differs from `seen`, or after `timeoutMs`.
uint64_t WaitForScreenChange(uint64_t seen, int timeoutMs);

// Pixels of an icon, 0xAARRGGBB, row by row from the top; false for an unknown icon.
bool GetIconPixels(HICON icon, int& width, int& height, std::vector<uint32_t>& pixels);

// Input through the real path: hit testing, focus, the control's own behaviour. Each
// returns once the receiving thread has handled the input, or after two seconds.
enum class StylusAction { Down, Move, Up };
void InjectStylus(StylusAction action, int x, int y);
void InjectTap(int x, int y);
void InjectKey(UINT virtualKey);
void InjectText(const std::u16string& text);

} // namespace platform::user
