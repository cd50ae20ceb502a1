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

// The inner width of a vertical scroll bar and the side of its arrow buttons.
inline constexpr int ScrollBarWidth = 13;

} // namespace platform::display
