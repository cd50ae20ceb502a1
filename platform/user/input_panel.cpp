/*
 * Turns a panel rectangle into positioned keys by dividing it among a fixed table of rows. Rows
 * supplies relative widths and InputPanelKeys scales them to pixels on each call, with no state
 * beyond that table. The same rectangle therefore gives the same keys, in row order and left to
 * right.
 */
#include "user/input_panel.h"

#include <winuser.h>

namespace platform::user {
namespace {

struct KeyLayout {
    const char16_t* label;
    // A key fills either this or virtualKey and leaves the other 0.
    WCHAR character;
    UINT virtualKey;
    // Only the share within a row counts. The last row has 7 * 4 + 2 * 6 = 40 units, the same as
    // ten keys of 4, so its letters line up with the rows above.
    int units; // width in quarter keys
};

// Four rows of ten keys: enough to type port names, numbers and short words.
const std::vector<std::vector<KeyLayout>>& Rows() {
    static const std::vector<std::vector<KeyLayout>> rows = {
        {{u"1", u'1', 0, 4},
         {u"2", u'2', 0, 4},
         {u"3", u'3', 0, 4},
         {u"4", u'4', 0, 4},
         {u"5", u'5', 0, 4},
         {u"6", u'6', 0, 4},
         {u"7", u'7', 0, 4},
         {u"8", u'8', 0, 4},
         {u"9", u'9', 0, 4},
         {u"0", u'0', 0, 4}},
        {{u"Q", u'Q', 0, 4},
         {u"W", u'W', 0, 4},
         {u"E", u'E', 0, 4},
         {u"R", u'R', 0, 4},
         {u"T", u'T', 0, 4},
         {u"Y", u'Y', 0, 4},
         {u"U", u'U', 0, 4},
         {u"I", u'I', 0, 4},
         {u"O", u'O', 0, 4},
         {u"P", u'P', 0, 4}},
        {{u"A", u'A', 0, 4},
         {u"S", u'S', 0, 4},
         {u"D", u'D', 0, 4},
         {u"F", u'F', 0, 4},
         {u"G", u'G', 0, 4},
         {u"H", u'H', 0, 4},
         {u"J", u'J', 0, 4},
         {u"K", u'K', 0, 4},
         {u"L", u'L', 0, 4},
         {u"\u2190", 0, VK_BACK, 4}},
        {{u"Z", u'Z', 0, 4},
         {u"X", u'X', 0, 4},
         {u"C", u'C', 0, 4},
         {u"V", u'V', 0, 4},
         {u"B", u'B', 0, 4},
         {u"N", u'N', 0, 4},
         {u"M", u'M', 0, 4},
         {u" ", u' ', 0, 6},
         {u"Enter", 0, VK_RETURN, 6}},
    };
    return rows;
}

} // namespace

std::vector<InputPanelKey> InputPanelKeys(const RECT& panel) {
    std::vector<InputPanelKey> keys;
    const auto& rows = Rows();
    int width = panel.right - panel.left;
    int height = panel.bottom - panel.top;
    for (size_t row = 0; row < rows.size(); ++row) {
        // Multiplying before dividing spreads the remainder: a height of 90 gives edges at 0, 22,
        // 45, 67 and 90, with no gap between rows.
        int top = panel.top + static_cast<int>(row) * height / static_cast<int>(rows.size());
        int bottom = panel.top + static_cast<int>(row + 1) * height / static_cast<int>(rows.size());
        int totalUnits = 0;
        for (const KeyLayout& layout : rows[row]) {
            totalUnits += layout.units;
        }
        int units = 0;
        for (const KeyLayout& layout : rows[row]) {
            // Edges come from the running sum, not from added rounded widths. For a width of 245
            // they fall at 0, 24, 49, 73, and the last key ends exactly at the panel's right edge.
            int left = panel.left + units * width / totalUnits;
            units += layout.units;
            int right = panel.left + units * width / totalUnits;
            keys.push_back(InputPanelKey{layout.label, layout.character, layout.virtualKey,
                                         RECT{left, top, right, bottom}});
        }
    }
    return keys;
}

} // namespace platform::user
