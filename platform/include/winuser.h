// Windows, messages, dialogs, controls, timers, resources and message boxes.
#pragma once

// The resource compiler (RC_INVOKED) reads only the constants; style values carry no
// suffix so that it can parse them.
#ifndef RC_INVOKED
#include "windef.h"

typedef LRESULT(CALLBACK* WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
typedef INT_PTR(CALLBACK* DLGPROC)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
typedef void(CALLBACK* TIMERPROC)(HWND window, UINT message, UINT_PTR timerId, DWORD time);
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND window, LPARAM lParam);

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *PMSG, *LPMSG;

// Dialog templates, as stored in resources (WORD-aligned, packed).
#pragma pack(push, 2)
typedef struct {
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
} DLGTEMPLATE;
typedef struct {
    DWORD style;
    DWORD dwExtendedStyle;
    short x;
    short y;
    short cx;
    short cy;
    WORD id;
} DLGITEMTEMPLATE;
#pragma pack(pop)
typedef DLGTEMPLATE* LPDLGTEMPLATEW;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;
typedef const DLGTEMPLATE* LPCDLGTEMPLATE;
// Two-byte packing gives the sizes stored in the resource: 4 + 4 + 2 + 4 * 2 = 18 for the dialog.
// With natural alignment the DWORDs would round this up to 20, and a reader would step past the
// start of the data that follows.
static_assert(sizeof(DLGTEMPLATE) == 18 && sizeof(DLGITEMTEMPLATE) == 18);
#endif

// Window styles
#define WS_OVERLAPPED 0x00000000
// Too large for int, so C++ gives this hexadecimal literal the type unsigned int even without a
// suffix; styles combined with it are unsigned too.
#define WS_POPUP 0x80000000
#define WS_CHILD 0x40000000
#define WS_VISIBLE 0x10000000
#define WS_DISABLED 0x08000000
#define WS_CLIPSIBLINGS 0x04000000
#define WS_CLIPCHILDREN 0x02000000
// Equals WS_BORDER | WS_DLGFRAME, so a plain non-zero test also succeeds for a window with just a
// border; compare the masked value with WS_CAPTION itself.
#define WS_CAPTION 0x00C00000
#define WS_BORDER 0x00800000
#define WS_DLGFRAME 0x00400000
#define WS_VSCROLL 0x00200000
#define WS_HSCROLL 0x00100000
#define WS_SYSMENU 0x00080000
#define WS_THICKFRAME 0x00040000
#define WS_GROUP 0x00020000
#define WS_TABSTOP 0x00010000
#define WS_EX_NOACTIVATE 0x08000000
#define WS_EX_TOPMOST 0x00000008

// Dialog styles
#define DS_ABSALIGN 0x01
#define DS_SETFONT 0x40
#define DS_MODALFRAME 0x80
#define DS_SETFOREGROUND 0x200
#define DS_CENTER 0x800

// Control styles
#define BS_PUSHBUTTON 0x00000000
#define BS_DEFPUSHBUTTON 0x00000001
#define BS_CHECKBOX 0x00000002
#define BS_AUTOCHECKBOX 0x00000003
#define BS_RADIOBUTTON 0x00000004
#define BS_GROUPBOX 0x00000007
#define BS_AUTORADIOBUTTON 0x00000009
#define BS_OWNERDRAW 0x0000000B
// The button types are numbers rather than separate bits: BS_AUTOCHECKBOX, 3, contains the bits of
// BS_DEFPUSHBUTTON and BS_CHECKBOX. Mask the style with this first, then compare for equality.
#define BS_TYPEMASK 0x0000000F
#define BS_LEFT 0x00000100
#define BS_RIGHT 0x00000200
#define BS_CENTER 0x00000300
#define BS_TOP 0x00000400
#define BS_BOTTOM 0x00000800
#define BS_VCENTER 0x00000C00
#define BS_MULTILINE 0x00002000
#define SS_LEFT 0x00000000
#define SS_CENTER 0x00000001
#define SS_RIGHT 0x00000002
#define SS_ICON 0x00000003
// SS_ICON, 3, has the bits of SS_CENTER and SS_RIGHT, so static types too are compared after
// masking; SS_NOTIFY lies outside the mask and can be added to a type.
#define SS_TYPEMASK 0x0000001F
#define SS_NOTIFY 0x00000100
#define ES_LEFT 0x0000
#define ES_CENTER 0x0001
#define ES_MULTILINE 0x0004
#define ES_AUTOHSCROLL 0x0080
#define ES_READONLY 0x0800
#define CBS_SIMPLE 0x0001
#define CBS_DROPDOWN 0x0002
#define CBS_DROPDOWNLIST 0x0003
#define CBS_AUTOHSCROLL 0x0040
#define CBS_SORT 0x0100
#define CBS_HASSTRINGS 0x0200
#define LBS_NOTIFY 0x0001
#define LBS_SORT 0x0002
#define LBS_HASSTRINGS 0x0040
#define LBS_NOINTEGRALHEIGHT 0x0100

// Messages
#define WM_NULL 0x0000u
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_MOVE 0x0003u
#define WM_SIZE 0x0005u
#define WM_ACTIVATE 0x0006u
#define WM_SETFOCUS 0x0007u
#define WM_KILLFOCUS 0x0008u
#define WM_ENABLE 0x000Au
#define WM_SETTEXT 0x000Cu
#define WM_GETTEXT 0x000Du
#define WM_GETTEXTLENGTH 0x000Eu
#define WM_PAINT 0x000Fu
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_SHOWWINDOW 0x0018u
#define WM_NEXTDLGCTL 0x0028u
#define WM_SETFONT 0x0030u
#define WM_GETFONT 0x0031u
#define WM_NOTIFY 0x004Eu
#define WM_GETDLGCODE 0x0087u
#define WM_KEYDOWN 0x0100u
#define WM_KEYUP 0x0101u
#define WM_CHAR 0x0102u
#define WM_INITDIALOG 0x0110u
#define WM_COMMAND 0x0111u
#define WM_SYSCOMMAND 0x0112u
#define WM_TIMER 0x0113u
#define WM_MOUSEMOVE 0x0200u
#define WM_LBUTTONDOWN 0x0201u
#define WM_LBUTTONUP 0x0202u
#define WM_LBUTTONDBLCLK 0x0203u
#define WM_USER 0x0400u
// Messages from here up to 0xBFFF are for the application, while those from WM_USER to 0x7FFF
// belong to the window class and may mean different things to different controls.
#define WM_APP 0x8000u

// Button, static, combo box and list box messages and notifications
#define BM_GETCHECK 0x00F0u
#define BM_SETCHECK 0x00F1u
#define BM_GETSTATE 0x00F2u
#define BM_SETSTATE 0x00F3u
#define BM_SETSTYLE 0x00F4u
#define BM_CLICK 0x00F5u
// Notification codes arrive in the high word of WM_COMMAND's wParam, with the control's id in the
// low word: id 5 with CBN_KILLFOCUS gives 0x00040005. Codes repeat between kinds of control, as 3
// is both CBN_SETFOCUS and LBN_SELCANCEL, so look at the id first.
#define BN_CLICKED 0
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008

#define STM_SETICON 0x0170u
#define STM_GETICON 0x0171u

#define CB_GETEDITSEL 0x0140u
#define CB_LIMITTEXT 0x0141u
#define CB_SETEDITSEL 0x0142u
#define CB_ADDSTRING 0x0143u
#define CB_DELETESTRING 0x0144u
#define CB_GETCOUNT 0x0146u
#define CB_GETCURSEL 0x0147u
#define CB_GETLBTEXT 0x0148u
#define CB_GETLBTEXTLEN 0x0149u
#define CB_INSERTSTRING 0x014Au
#define CB_RESETCONTENT 0x014Bu
#define CB_FINDSTRING 0x014Cu
#define CB_SELECTSTRING 0x014Du
#define CB_SETCURSEL 0x014Eu
#define CB_SHOWDROPDOWN 0x014Fu
#define CB_GETITEMDATA 0x0150u
#define CB_SETITEMDATA 0x0151u
#define CB_GETDROPPEDCONTROLRECT 0x0152u
#define CB_GETDROPPEDSTATE 0x0157u
#define CB_OKAY 0
// Negative because 0 is a valid index, that of the first item; check a result against this before
// using it as an index or length, and keep it in a signed type.
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)
// HIWORD turns this code into 0xFFFF, which as a WORD does not equal -1; cast the high word to
// SHORT before comparing. The list box counterpart is -2, not -1.
#define CBN_ERRSPACE (-1)
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10

#define LB_ADDSTRING 0x0180u
#define LB_INSERTSTRING 0x0181u
#define LB_DELETESTRING 0x0182u
#define LB_RESETCONTENT 0x0184u
#define LB_SETCURSEL 0x0186u
#define LB_GETCURSEL 0x0188u
#define LB_GETTEXT 0x0189u
#define LB_GETTEXTLEN 0x018Au
#define LB_GETCOUNT 0x018Bu
#define LB_GETTOPINDEX 0x018Eu
#define LB_FINDSTRING 0x018Fu
#define LB_SETTOPINDEX 0x0197u
#define LB_OKAY 0
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)
#define LBN_ERRSPACE (-2)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// Dialog codes
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// ShowWindow commands
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWNA 8
#define SW_RESTORE 9

// GetSystemMetrics
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

// PeekMessageW
#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

// GetWindowLongW
#define GWL_WNDPROC (-4)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWL_ID (-12)
// The negative indexes above name attributes of the window itself; the DWL_ values are byte
// offsets into a dialog's extra data, one 32-bit LONG apart.
#define DWL_MSGRESULT 0
#define DWL_DLGPROC 4
#define DWL_USER 8

// Virtual keys
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
// Key codes belong to WM_KEYDOWN and WM_KEYUP and must not be compared with the characters of
// WM_CHAR: there 0x25 is a percent sign and 0x2E, VK_DELETE here, is a full stop.
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E

// Resource types
#ifndef RC_INVOKED
#define RT_ICON MAKEINTRESOURCE(3)
// A resource type is a small number inside a pointer, not text, so it must not be read as a
// string; IS_INTRESOURCE tells the two apart.
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)
#endif

// Message boxes
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
// Icons are numbers within these four bits, not flags: MB_ICONEXCLAMATION, 0x30, contains the bits
// of MB_ICONHAND and MB_ICONQUESTION, so mask the type and compare for equality.
#define MB_ICONMASK 0x000000F0u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u
#define IDOK 1
#define IDCANCEL 2

#ifndef RC_INVOKED
// Windows
WINBASEAPI HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName,
                                       DWORD style, int x, int y, int width, int height,
                                       HWND parent, HMENU menu, HINSTANCE instance,
                                       LPVOID parameter);
WINBASEAPI BOOL WINAPI DestroyWindow(HWND window);
WINBASEAPI BOOL WINAPI IsWindow(HWND window);
WINBASEAPI BOOL WINAPI ShowWindow(HWND window, int command);
WINBASEAPI BOOL WINAPI IsWindowVisible(HWND window);
WINBASEAPI BOOL WINAPI EnableWindow(HWND window, BOOL enable);
WINBASEAPI BOOL WINAPI IsWindowEnabled(HWND window);
WINBASEAPI BOOL WINAPI SetForegroundWindow(HWND window);
WINBASEAPI HWND WINAPI GetForegroundWindow(void);
WINBASEAPI HWND WINAPI SetFocus(HWND window);
WINBASEAPI HWND WINAPI GetFocus(void);
WINBASEAPI HWND WINAPI GetParent(HWND window);
WINBASEAPI BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text);
// The maximum count includes the terminator, so a buffer for the whole text needs
// GetWindowTextLengthW + 1 characters; longer text is cut.
WINBASEAPI int WINAPI GetWindowTextW(HWND window, LPWSTR text, int maximumCount);
WINBASEAPI int WINAPI GetWindowTextLengthW(HWND window);
WINBASEAPI BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
WINBASEAPI BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
WINBASEAPI BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
WINBASEAPI LONG WINAPI GetWindowLongW(HWND window, int index);
WINBASEAPI LONG WINAPI SetWindowLongW(HWND window, int index, LONG value);
WINBASEAPI DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD processId);
WINBASEAPI BOOL WINAPI EnumWindows(WNDENUMPROC callback, LPARAM lParam);
WINBASEAPI int WINAPI GetSystemMetrics(int index);
WINBASEAPI LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Messages
WINBASEAPI LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Returns without waiting for the window procedure, unlike SendMessageW, so whatever lParam points
// to must still exist when the message is handled later; a local variable of the sender may be
// gone by then.
WINBASEAPI BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINBASEAPI void WINAPI PostQuitMessage(int exitCode);
// Has three outcomes despite its BOOL type: 0 for WM_QUIT, -1 for an error and another value for
// an ordinary message, so a message loop runs while the result is greater than 0.
WINBASEAPI BOOL WINAPI GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax);
WINBASEAPI BOOL WINAPI PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax,
                                    UINT removeMessage);
// Belongs before DispatchMessageW in the loop: it leaves the message as it is and posts the
// WM_CHAR that goes with a WM_KEYDOWN.
WINBASEAPI BOOL WINAPI TranslateMessage(const MSG* message);
WINBASEAPI LRESULT WINAPI DispatchMessageW(const MSG* message);

// Timers (a timer with no window calls its procedure from the owning thread's message loop)
WINBASEAPI UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR timerId, UINT elapse,
                                    TIMERPROC timerProc);
WINBASEAPI BOOL WINAPI KillTimer(HWND window, UINT_PTR timerId);

// Dialogs
WINBASEAPI INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE instance,
                                                  LPCDLGTEMPLATEW dialogTemplate, HWND owner,
                                                  DLGPROC dialogProc, LPARAM initParam);
// Sets the value that DialogBoxIndirectParamW returns and marks the dialog to close once its
// procedure has returned; a modal dialog is ended this way, not with DestroyWindow.
WINBASEAPI BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
WINBASEAPI HWND WINAPI GetDlgItem(HWND dialog, int id);
WINBASEAPI int WINAPI GetDlgCtrlID(HWND control);
WINBASEAPI BOOL WINAPI SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
WINBASEAPI UINT WINAPI GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maximumCount);
WINBASEAPI LRESULT WINAPI SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam,
                                              LPARAM lParam);
// Belongs before TranslateMessage and DispatchMessageW; TRUE means the message has been dealt with
// and must not be passed on to them.
WINBASEAPI BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG message);
WINBASEAPI BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect);

// Resources
WINBASEAPI HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
WINBASEAPI HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);
// Takes the result of LoadResource. The compiler does not catch an HRSRC passed here by mistake,
// since it converts to void*; SizeofResource is the call that needs the HRSRC.
WINBASEAPI LPVOID WINAPI LockResource(HGLOBAL resourceData);
WINBASEAPI DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource);
WINBASEAPI HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name);
WINBASEAPI BOOL WINAPI DestroyIcon(HICON icon);

// Message boxes: modal, owned by the calling thread, usable while other threads are blocked
WINBASEAPI int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Power: keeps the device from idling
WINBASEAPI void WINAPI SystemIdleTimerReset(void);
#endif
