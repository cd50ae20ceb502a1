/*
 * Small helpers that turn a control's caption, state and height into what the drawing code needs;
 * none of them keeps state.
 */
#include "display/control_text.h"

#include "display/palette.h"

namespace platform::display {

std::u16string CaptionWithoutMnemonics(std::u16string_view caption) {
    std::u16string shown;
    for (size_t index = 0; index < caption.size(); ++index) {
        if (caption[index] == u'&') {
            // A doubled ampersand is consumed as a pair, so "A && &B" becomes "A & B"; a single
            // one is dropped, even at the end.
            if (index + 1 < caption.size() && caption[index + 1] == u'&') {
                shown.push_back(u'&');
                ++index;
            }
            continue;
        }
        shown.push_back(caption[index]);
    }
    return shown;
}

Color TextColor(const user::ControlView& control) {
    return control.enabled ? palette::WindowText : palette::GrayText;
}

int WholeRows(int height, int itemHeight) {
    return itemHeight > 0 ? height / itemHeight : 0;
}

int ListItemHeight() {
    return ScreenFont(FontStyle::Regular).Metrics().lineHeight + 2;
}

} // namespace platform::display
