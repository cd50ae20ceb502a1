/*
 * Builds dialog templates in memory as a run of 16-bit words, in the layout that
 * DialogBoxIndirectParamW reads. The two public functions hand a caption, a size and a table of
 * controls to Build, which writes the header and then one record for each control through a Writer
 * that appends to the result's vector. The order of the writes is the format: strings vary in
 * length, so a reader finds a field only by walking over those before it.
 */
#include "dialog_templates.h"

#include <cstring>

namespace display_test {

namespace {

// Predefined window classes, by their atoms in a template.
constexpr WORD ButtonClass = 0x0080;
constexpr WORD StaticClass = 0x0082;
constexpr WORD ListBoxClass = 0x0083;
constexpr WORD ComboBoxClass = 0x0085;

// DS_SETFONT announces a point size and a typeface name after the caption. Build writes both; the
// flag and those two writes must stay together, or a reader loses its place before the first
// control.
constexpr DWORD DialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;

// Positions and sizes are in dialog units, not pixels. The text is not written for an icon static,
// whose title is a resource number.
struct Item {
    WORD classAtom;
    DWORD style;
    int id;
    const char16_t* text;
    short x, y, cx, cy;
};

// Appends to a vector it does not own, so the vector must outlive the writer.
class Writer {
public:
    explicit Writer(std::vector<WORD>& words) : words_(words) {}

    template <typename Record> void Put(const Record& record) {
        static_assert(sizeof(Record) % 2 == 0);
        const size_t at = words_.size();
        words_.resize(at + sizeof(Record) / 2);
        // The address is taken after the resize, which may move the buffer. An 18-byte record adds
        // 9 words.
        std::memcpy(&words_[at], &record, sizeof(Record));
    }
    void Word(WORD value) { words_.push_back(value); }
    void String(const char16_t* text) {
        for (; *text != 0; ++text) {
            words_.push_back(*text);
        }
        words_.push_back(0);
    }
    // Counts from the start of the buffer: 33 words get one zero word and become 34, while 34 stay
    // as they are.
    void AlignToDword() {
        if (words_.size() % 2 != 0) {
            words_.push_back(0);
        }
    }

private:
    std::vector<WORD>& words_;
};

DialogTemplate Build(const char16_t* caption, short cx, short cy, const std::vector<Item>& items) {
    DialogTemplate result;
    Writer writer(result.Words());
    DLGTEMPLATE header{};
    header.style = DialogStyle;
    header.cdit = static_cast<WORD>(items.size());
    header.cx = cx;
    header.cy = cy;
    writer.Put(header);
    writer.Word(0); // no menu
    writer.Word(0); // the dialog class
    writer.String(caption);
    writer.Word(8);
    writer.String(u"MS Shell Dlg");
    for (const Item& item : items) {
        // Each control record must start on a DWORD boundary, and the strings before it can end on
        // either side of one.
        writer.AlignToDword();
        DLGITEMTEMPLATE control{};
        control.style = item.style | WS_CHILD | WS_VISIBLE;
        control.x = item.x;
        control.y = item.y;
        control.cx = item.cx;
        control.cy = item.cy;
        control.id = static_cast<WORD>(item.id);
        writer.Put(control);
        // 0xFFFF says that a class atom follows instead of a class name.
        writer.Word(0xFFFF);
        writer.Word(item.classAtom);
        // The kind of a static is a number in the low bits, not a set of flags, so it is masked
        // and compared. SS_ICON is 3, and a plain bit test would also match SS_CENTER, which is 1.
        if (item.classAtom == StaticClass && (item.style & SS_TYPEMASK) == SS_ICON) {
            writer.Word(0xFFFF);
            writer.Word(101);
        } else {
            writer.String(item.text);
        }
        writer.Word(0); // no creation data
    }
    return result;
}

} // namespace

// Both layouts hold the same controls in the same order, which is also the tab order, so code that
// goes by control id works with either. The height of a combo box includes its dropped list.
DialogTemplate MainDialogTemplate(bool portrait) {
    const DWORD combo = WS_VSCROLL | WS_TABSTOP;
    const DWORD list = LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_VSCROLL | WS_TABSTOP;
    const DWORD start = BS_MULTILINE | BS_CENTER | BS_VCENTER | WS_TABSTOP;
    if (portrait) {
        return Build(u"Forkline V1.30", 113, 116,
                     {{ComboBoxClass, CBS_DROPDOWN | combo, 1002, u"", 28, 11, 76, 98},
                      {ComboBoxClass, CBS_DROPDOWNLIST | combo, 1004, u"", 28, 26, 35, 102},
                      {ButtonClass, WS_TABSTOP, 1016, u"About", 70, 26, 34, 12},
                      {StaticClass, SS_LEFT | WS_GROUP, -1, u"Port", 9, 13, 14, 8},
                      {StaticClass, SS_LEFT | WS_GROUP, -1, u"Baud", 9, 28, 18, 8},
                      {ButtonClass, BS_GROUPBOX, -1, u"Input", 3, 0, 107, 45},
                      {ComboBoxClass, CBS_DROPDOWNLIST | combo, 1007, u"", 11, 58, 47, 50},
                      {ListBoxClass, list, 1006, u"", 64, 58, 38, 23},
                      {ButtonClass, WS_TABSTOP, 1008, u"Add", 11, 74, 47, 15},
                      {ButtonClass, WS_TABSTOP, 1009, u"Delete", 11, 93, 47, 15},
                      {ButtonClass, start, 1010, u"START", 64, 83, 38, 12},
                      {ButtonClass, WS_TABSTOP, 2, u"Exit", 64, 95, 21, 14},
                      {ButtonClass, WS_TABSTOP, 1, u"OK", 85, 95, 17, 14},
                      {ButtonClass, BS_GROUPBOX, -1, u"Output", 3, 48, 107, 63}});
    }
    return Build(u"Forkline V1.30", 169, 92,
                 {{ComboBoxClass, CBS_DROPDOWN | combo, 1002, u"", 28, 11, 76, 98},
                  {ComboBoxClass, CBS_DROPDOWNLIST | combo, 1004, u"", 28, 26, 35, 102},
                  {ButtonClass, WS_TABSTOP, 1016, u"About", 70, 26, 34, 12},
                  {StaticClass, SS_LEFT | WS_GROUP, -1, u"Port", 9, 13, 14, 8},
                  {StaticClass, SS_LEFT | WS_GROUP, -1, u"Baud", 9, 28, 18, 8},
                  {ButtonClass, BS_GROUPBOX, -1, u"Input", 3, 0, 107, 43},
                  {ComboBoxClass, CBS_DROPDOWNLIST | combo, 1007, u"", 12, 52, 47, 32},
                  {ListBoxClass, list, 1006, u"", 65, 52, 38, 27},
                  {ButtonClass, WS_TABSTOP, 1008, u"Add", 12, 67, 47, 12},
                  {ButtonClass, WS_TABSTOP, 1009, u"Delete", 109, 52, 47, 12},
                  {ButtonClass, start, 1010, u"START", 109, 67, 47, 12},
                  {ButtonClass, WS_TABSTOP, 2, u"Exit", 118, 24, 48, 16},
                  {ButtonClass, WS_TABSTOP, 1, u"OK", 118, 6, 48, 16},
                  {ButtonClass, BS_GROUPBOX, -1, u"Output", 3, 43, 163, 40}});
}

// Holds just the icon; the test that runs the About box creates the text window itself.
DialogTemplate AboutDialogTemplate() {
    return Build(u"About Forkline", 156, 129, {{StaticClass, SS_ICON, -1, u"", 7, 7, 20, 20}});
}

} // namespace display_test
