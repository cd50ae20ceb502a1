/*
 * Maps a window class name or a dialog template's atom to the record holding that class's kind,
 * name and procedure. Name lookup scans the control table and atom lookup picks from it by
 * position, while the dialog class stands apart and is reached through DialogWindowClass. The
 * results point at static constants, so callers keep them without owning them.
 */
#include "user/window_classes.h"

#include <array>

namespace platform::user {
namespace {

// FindWindowClassByAtom relies on this order, so moving an entry means changing its indices too.
const std::array<WindowClass, 5> ControlClasses = {{
    {WindowKind::Button, u"BUTTON", ButtonProcedure},
    {WindowKind::Edit, u"EDIT", EditProcedure},
    {WindowKind::Static, u"STATIC", StaticProcedure},
    {WindowKind::ListBox, u"LISTBOX", ListBoxProcedure},
    {WindowKind::ComboBox, u"COMBOBOX", ComboBoxProcedure},
}};

const WindowClass DialogClass{WindowKind::Dialog, u"Dialog", DialogWindowProcedure};

// Folds ASCII letters only; other characters compare exactly.
char16_t Upper(char16_t character) {
    return character >= u'a' && character <= u'z' ? character - u'a' + u'A' : character;
}

bool SameName(std::u16string_view left, std::u16string_view right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (size_t index = 0; index < left.size(); ++index) {
        if (Upper(left[index]) != Upper(right[index])) {
            return false;
        }
    }
    return true;
}

} // namespace

const WindowClass* FindWindowClass(std::u16string_view name) {
    for (const WindowClass& windowClass : ControlClasses) {
        if (SameName(name, windowClass.name)) {
            return &windowClass;
        }
    }
    return nullptr;
}

const WindowClass* FindWindowClassByAtom(WORD atom) {
    switch (atom) {
    case 0x0080:
        return &ControlClasses[0];
    case 0x0081:
        return &ControlClasses[1];
    case 0x0082:
        return &ControlClasses[2];
    case 0x0083:
        return &ControlClasses[3];
    // 0x0084 has no entry and yields null, so the index is not simply the atom minus 0x0080.
    case 0x0085:
        return &ControlClasses[4];
    default:
        return nullptr;
    }
}

const WindowClass& DialogWindowClass() {
    return DialogClass;
}

} // namespace platform::user
