// What reaches the device from a VNC viewer's keyboard, and which parts of the screen a
// change sends again.
#include <gtest/gtest.h>

#include <rfb/keysym.h>
#include <winuser.h>

#include "display/vnc/frame_changes.h"
#include "display/vnc/vnc_keys.h"

namespace {

using platform::display::ChangedAreas;
using platform::display::Color;
using platform::display::TranslateKeysym;

// The table has three kinds of result: a virtual key with empty text, text with virtual key 0, or
// 0 and empty text together for a keysym that yields no input, such as a modifier. A change that
// sends both for one keysym fails here, as both fields are compared in each case.
TEST(VncKeys, ControlKeysBecomeVirtualKeysAndCharactersBecomeText) {
    struct Case {
        uint32_t keysym;
        UINT virtualKey;
        std::u16string text;
    };
    // A keysym of 0x01000000 plus a code point stands for that Unicode character, so 0x010020AC
    // gives U+20AC. 0x0101F600 lies above U+FFFF and must come out as two UTF-16 units. 0x0100D800
    // is half a surrogate pair and 0x01110000 is one past U+10FFFF; neither is a character, so
    // neither gives text.
    const Case cases[] = {
        {XK_Return, VK_RETURN, u""},
        {XK_KP_Enter, VK_RETURN, u""},
        {XK_Escape, VK_ESCAPE, u""},
        {XK_Tab, VK_TAB, u""},
        {XK_BackSpace, VK_BACK, u""},
        {XK_Delete, VK_DELETE, u""},
        {XK_Up, VK_UP, u""},
        {XK_Down, VK_DOWN, u""},
        {XK_Left, VK_LEFT, u""},
        {XK_Right, VK_RIGHT, u""},
        {XK_a, 0, u"a"},
        {XK_C, 0, u"C"},
        {XK_space, 0, u" "},
        {XK_colon, 0, u":"},
        {XK_KP_7, 0, u"7"},
        {XK_udiaeresis, 0, u"\u00fc"},
        {0x010020AC, 0, u"\u20ac"},
        {0x0101F600, 0, u"\U0001F600"},
        {XK_Shift_L, 0, u""},
        {XK_Control_R, 0, u""},
        {XK_F1, 0, u""},
        {0x0100D800, 0, u""},
        {0x01110000, 0, u""},
    };
    for (const Case& item : cases) {
        const auto key = TranslateKeysym(item.keysym);
        EXPECT_EQ(key.virtualKey, item.virtualKey) << std::hex << item.keysym;
        EXPECT_EQ(key.text, item.text) << std::hex << item.keysym;
    }
}

struct Picture {
    int width;
    int height;
    std::vector<Color> pixels;
    Picture(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0) {}
    // The pixels lie row after row, so (9, 10) in a picture 20 wide is index 209. The caller keeps
    // x below the width and y below the height.
    void Set(int x, int y) { pixels[static_cast<size_t>(y) * width + x] = 0xFFFFFFFF; }
};

// Writes each area as "left,top-right,bottom" and a space, which is why the expected strings end
// in one and no areas give "". Right and bottom are exclusive: the single pixel (3, 4) reads
// "3,4-4,5 ".
std::string Describe(const std::vector<RECT>& areas) {
    std::string text;
    for (const RECT& area : areas) {
        text += std::to_string(area.left) + "," + std::to_string(area.top) + "-" +
                std::to_string(area.right) + "," + std::to_string(area.bottom) + " ";
    }
    return text;
}

TEST(FrameChanges, CoversEveryChangedPixelWithABandPerGroupOfRows) {
    const Picture before(20, 30);
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> changed;
        const char* areas;
    };
    // Rows 5 and 10 have four unchanged rows between them and share a band that runs from the
    // leftmost to the rightmost change, columns 2 to 9. Rows 5 and 11 have five between them and
    // give two bands, each only as wide as its own changes.
    const Case cases[] = {
        {"nothing", {}, ""},
        {"one pixel", {{3, 4}}, "3,4-4,5 "},
        {"corners", {{0, 0}, {19, 0}}, "0,0-20,1 "},
        {"four rows apart still share a band", {{2, 5}, {9, 10}}, "2,5-10,11 "},
        {"rows far apart do not", {{2, 5}, {9, 11}}, "2,5-3,6 9,11-10,12 "},
        {"last row", {{19, 29}}, "19,29-20,30 "},
    };
    for (const Case& item : cases) {
        Picture after = before;
        for (const auto& [x, y] : item.changed) {
            after.Set(x, y);
        }
        EXPECT_EQ(Describe(ChangedAreas(before.pixels, after.pixels, 20, 30)), item.areas)
            << item.name;
    }
}

// The first call claims 8 by 8, which needs 64 pixels, while the earlier picture holds 16. The
// second claims a width of 0 for pictures that hold 16 pixels each.
TEST(FrameChanges, PicturesOfTheWrongSizeGiveNoAreas) {
    const Picture small(4, 4);
    const Picture large(8, 8);
    EXPECT_TRUE(ChangedAreas(small.pixels, large.pixels, 8, 8).empty());
    EXPECT_TRUE(ChangedAreas(small.pixels, small.pixels, 0, 4).empty());
}

} // namespace
