// The screen's fonts: the dialog font's faces (user/font_face.h) at 8 points, regular and
// bold, and a 7-point face for labels that cannot fit their control otherwise.
#pragma once

#include "user/font_face.h"

namespace platform::display {

using Font = user::font::Face;
using FontMetrics = user::font::FaceMetrics;
using user::font::Glyph;

enum class FontStyle { Regular, Bold, Small };

Font& ScreenFont(FontStyle style);

} // namespace platform::display
