// Text rules shared by the controls: captions with mnemonics, the text colour by state, the
// height of a list item.
#pragma once

#include <string>
#include <string_view>

#include "display/framebuffer.h"
#include "display/glyphs.h"
#include "user/screen_model.h"

namespace platform::display {

// "&File" shows as "File"; "&&" shows one ampersand.
std::u16string CaptionWithoutMnemonics(std::u16string_view caption);

Color TextColor(const user::ControlView& control);

// Rows of list boxes and drop-down lists: the dialog font's height and a pixel above and
// below, where the snapshot does not say.
int ListItemHeight();

// Where the snapshot gives none: the rows of a list of that many items in `height` pixels,
// and whether they need a scroll bar.
int WholeRows(int height, int itemHeight);

// The width of a combo box's arrow button, frame included, as hit testing takes it.
inline constexpr int ComboArrowWidth = 16;

} // namespace platform::display
