/*
 * Maps each font style to a shared face, so callers get references and own nothing.
 */
#include "display/glyphs.h"

namespace platform::display {

namespace {

constexpr int SmallPointSize = 7;

} // namespace

Font& ScreenFont(FontStyle style) {
    using user::font::FaceOf;
    using user::font::Weight;
    // The first call looks up all three faces, whatever style it asks for; later calls reuse these
    // references.
    static Font& regular = FaceOf(Weight::Regular, user::font::DefaultPointSize);
    static Font& bold = FaceOf(Weight::Bold, user::font::DefaultPointSize);
    static Font& small = FaceOf(Weight::Regular, SmallPointSize);
    switch (style) {
    case FontStyle::Bold:
        return bold;
    case FontStyle::Small:
        return small;
    case FontStyle::Regular:
        break;
    }
    return regular;
}

} // namespace platform::display
