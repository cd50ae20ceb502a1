/* Style values for the resource script, as the platform defines them; the resource compiler
   reads only this file, not the C++ headers. */
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_POPUP 0x80000000L
#define WS_CAPTION 0x00C00000L
#define WS_SYSMENU 0x00080000L
#define WS_BORDER 0x00800000L
#define WS_VSCROLL 0x00200000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define DS_SETFONT 0x40L
#define BS_PUSHBUTTON 0x0L
#define BS_GROUPBOX 0x7L
#define BS_CENTER 0x300L
#define BS_VCENTER 0xC00L
#define BS_MULTILINE 0x2000L
#define SS_LEFT 0x0L
#define SS_ICON 0x3L
#define CBS_DROPDOWN 0x2L
#define CBS_DROPDOWNLIST 0x3L
#define LBS_NOTIFY 0x1L
#define LBS_NOINTEGRALHEIGHT 0x100L
#define LANG_ENGLISH 0x09
#define SUBLANG_ENGLISH_US 0x01
