// Controls of the main dialog drawn one by one: each stays inside its own rectangle, its
// caption fits, and disabled ones look disabled.
#include <gtest/gtest.h>

#include <winuser.h>

#include "display/renderer.h"
#include "screen_fixtures.h"

namespace display_test {
namespace {

using platform::display::RenderScreen;

// The dialog alone and the dialog with only `control`, so the difference is what the
// control drew.
struct ControlInk {
    Difference difference;
    Framebuffer withControl;
};

ControlInk DrawAlone(const platform::user::ScreenLayout& layout, WindowView dialog,
                     const ControlView& control) {
    dialog.controls.clear();
    const Framebuffer bare = RenderScreen(ScreenWith(layout, {dialog}), TestSources());
    dialog.controls.push_back(control);
    Framebuffer drawn = RenderScreen(ScreenWith(layout, {dialog}), TestSources());
    return {Compare(bare, drawn), std::move(drawn)};
}

// The pixels that a control's caption adds to its empty self.
Difference CaptionInk(const platform::user::ScreenLayout& layout, const WindowView& dialog,
                      ControlView control) {
    const Framebuffer withCaption = DrawAlone(layout, dialog, control).withControl;
    control.text.clear();
    const Framebuffer withoutCaption = DrawAlone(layout, dialog, control).withControl;
    return Compare(withoutCaption, withCaption);
}

// Rows of `rect` that hold ink of the caption, as runs of consecutive rows.
std::vector<std::pair<int, int>> InkedRowRuns(const Framebuffer& with, const Framebuffer& without,
                                              const RECT& rect) {
    std::vector<std::pair<int, int>> runs;
    for (int y = rect.top; y < rect.bottom; ++y) {
        bool inked = false;
        for (int x = rect.left; x < rect.right && !inked; ++x) {
            inked = with.At(x, y) != without.At(x, y);
        }
        if (inked && (runs.empty() || runs.back().second != y)) {
            runs.emplace_back(y, y + 1);
        } else if (inked) {
            runs.back().second = y + 1;
        }
    }
    return runs;
}

class MainDialogControls : public testing::TestWithParam<Orientation> {};

TEST_P(MainDialogControls, EveryControlDrawsInsideItsRectAndItsCaptionFits) {
    const auto layout = LayoutFor(GetParam());
    const WindowView dialog = MainDialog(layout, GetParam());
    for (ControlView control : dialog.controls) {
        SCOPED_TRACE("control " + std::to_string(control.id) + " at " + Describe(control.rect));
        control.droppedDown = false;
        const Difference ink = DrawAlone(layout, dialog, control).difference;
        ASSERT_GT(ink.count, 0);
        EXPECT_TRUE(Contains(control.rect, ink.bounds)) << "drew " << Describe(ink.bounds);

        if (control.text.empty()) {
            continue;
        }
        // A clipped caption would reach the edge of the area it is clipped to; a caption
        // that fits keeps a clear pixel off the control's frame on every side.
        const Difference caption = CaptionInk(layout, dialog, control);
        ASSERT_GT(caption.count, 0) << "caption not drawn";
        const RECT& rect = control.rect;
        const RECT inside{rect.left + 2, rect.top + 2, rect.right - 2, rect.bottom - 2};
        if (control.kind == platform::user::ControlKind::Static) {
            const RECT withClearColumn{rect.left, rect.top, rect.right - 1, rect.bottom};
            EXPECT_TRUE(Contains(withClearColumn, caption.bounds))
                << "caption " << Describe(caption.bounds);
        } else {
            EXPECT_TRUE(Contains(inside, caption.bounds)) << "caption " << Describe(caption.bounds);
        }
    }
}

// The caption while the relay runs: both lines whole on the button's face, inside the two
// rows of its edge, up or pressed (a regression test for a caption drawn over the edge).
TEST_P(MainDialogControls, StopSplitterShowsBothLinesInsideButton1010) {
    const auto layout = LayoutFor(GetParam());
    const WindowView dialog = MainDialog(layout, GetParam());
    for (const bool pressed : {false, true}) {
        SCOPED_TRACE(pressed ? "pressed" : "up");
        ControlView button = Control(dialog, 1010);
        button.text = u"STOP SPLITTER";
        button.pressed = pressed;
        const Framebuffer with = DrawAlone(layout, dialog, button).withControl;
        KeepPicture(with, std::string("stop-splitter-") +
                              (GetParam() == Orientation::Portrait ? "portrait" : "landscape") +
                              (pressed ? "-pressed" : ""));
        const Difference caption = CaptionInk(layout, dialog, button);
        const RECT& rect = button.rect;
        const RECT face{rect.left + 2, rect.top + 2, rect.right - 2, rect.bottom - 2};
        EXPECT_TRUE(Contains(face, caption.bounds))
            << "caption " << Describe(caption.bounds) << " in " << Describe(rect);

        button.text.clear();
        const Framebuffer without = DrawAlone(layout, dialog, button).withControl;
        const auto runs = InkedRowRuns(with, without, rect);
        if (GetParam() == Orientation::Portrait) {
            // 38 dialog units are too narrow for one line: "STOP" above "SPLITTER".
            // Whole capitals on both lines (a clipped line would lose rows), apart.
            ASSERT_EQ(runs.size(), 2u);
            EXPECT_GE(runs[0].second - runs[0].first, 7);
            EXPECT_GE(runs[1].second - runs[1].first, 7);
            EXPECT_GT(runs[1].first, runs[0].second);
        } else {
            ASSERT_GE(runs.size(), 1u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, MainDialogControls,
                         testing::Values(Orientation::Portrait, Orientation::Landscape),
                         [](const auto& info) {
                             return info.param == Orientation::Portrait ? "Portrait" : "Landscape";
                         });

// The darkest channel of the pixels a caption drew.
int DarkestCaptionPixel(const ControlView& control) {
    const auto layout = LayoutFor(Orientation::Portrait);
    const WindowView dialog = MainDialog(layout, Orientation::Portrait);
    const Framebuffer with = DrawAlone(layout, dialog, control).withControl;
    ControlView empty = control;
    empty.text.clear();
    const Framebuffer without = DrawAlone(layout, dialog, empty).withControl;
    int darkest = 255;
    for (int y = control.rect.top; y < control.rect.bottom; ++y) {
        for (int x = control.rect.left; x < control.rect.right; ++x) {
            const uint32_t pixel = with.At(x, y);
            if (pixel != without.At(x, y)) {
                darkest = std::min<int>(
                    darkest, std::min({(pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF}));
            }
        }
    }
    return darkest;
}

TEST(DisabledControls, ShowGreyTextWhereEnabledOnesShowBlack) {
    const auto layout = LayoutFor(Orientation::Portrait);
    const WindowView dialog = MainDialog(layout, Orientation::Portrait);
    for (int id : {1008, 1009, 2, 1004, 1002, 1007}) {
        SCOPED_TRACE("control " + std::to_string(id));
        ControlView control = Control(dialog, id);
        if (id == 1006) {
            continue;
        }
        control.enabled = true;
        EXPECT_LT(DarkestCaptionPixel(control), 0x40);
        control.enabled = false;
        const int darkest = DarkestCaptionPixel(control);
        EXPECT_GE(darkest, 0x70) << "disabled text is too dark";
        EXPECT_LT(darkest, 0xD0) << "disabled text is not drawn";
    }
}

TEST(PushButtons, PressedOnesLookSunken) {
    const auto layout = LayoutFor(Orientation::Portrait);
    const WindowView dialog = MainDialog(layout, Orientation::Portrait);
    ControlView button = Control(dialog, 1016);
    const Framebuffer up = DrawAlone(layout, dialog, button).withControl;
    button.pressed = true;
    const Framebuffer down = DrawAlone(layout, dialog, button).withControl;
    // Light top-left edge when up, dark when pressed.
    const auto brightness = [](uint32_t pixel) { return (pixel >> 16 & 0xFF) + (pixel & 0xFF); };
    EXPECT_GT(brightness(up.At(button.rect.left, button.rect.top + 5)),
              brightness(down.At(button.rect.left, button.rect.top + 5)));
    EXPECT_LT(brightness(up.At(button.rect.right - 1, button.rect.top + 5)),
              brightness(down.At(button.rect.right - 1, button.rect.top + 5)));
}

TEST(ListBoxes, ShowAScrollBarOnlyWhenTheItemsDoNotFit) {
    const auto layout = LayoutFor(Orientation::Portrait);
    const WindowView dialog = MainDialog(layout, Orientation::Portrait);
    ControlView list = Control(dialog, 1006);
    const RECT& rect = list.rect;
    const auto scrollColumn = [&](const Framebuffer& screen) {
        // Inside the would-be scroll bar, beside the first row.
        return screen.At(rect.right - 7, rect.top + 6);
    };
    list.items = {u"COM3", u"COM4", u"COM6", u"COM7"};
    // As the snapshot says, and, for views without item heights, as the items need.
    for (const int itemHeight : {list.itemHeight, 0}) {
        SCOPED_TRACE("item height " + std::to_string(itemHeight));
        list.itemHeight = itemHeight;
        list.items.resize(1);
        list.scrollBar = false;
        const Framebuffer fits = DrawAlone(layout, dialog, list).withControl;
        EXPECT_EQ(scrollColumn(fits) & 0xFFFFFF, 0xFFFFFFu);
        list.items = {u"COM3", u"COM4", u"COM6", u"COM7"};
        list.scrollBar = true;
        const Framebuffer overflows = DrawAlone(layout, dialog, list).withControl;
        EXPECT_NE(scrollColumn(overflows) & 0xFFFFFF, 0xFFFFFFu);
    }
}

TEST(ListBoxes, HighlightTheSelectedItem) {
    const auto layout = LayoutFor(Orientation::Portrait);
    const WindowView dialog = MainDialog(layout, Orientation::Portrait);
    ControlView list = Control(dialog, 1006);
    list.items = {u"COM3", u"COM4"};
    list.selection = 1;
    const Framebuffer screen = DrawAlone(layout, dialog, list).withControl;
    const int itemHeight = list.itemHeight;
    const auto isHighlight = [&](int row) {
        const uint32_t pixel =
            screen.At(list.rect.left + 2, list.rect.top + 1 + row * itemHeight + 6);
        return (pixel & 0xFF) > 0xA0 && ((pixel >> 16) & 0xFF) < 0x40;
    };
    EXPECT_FALSE(isHighlight(0));
    EXPECT_TRUE(isHighlight(1));
}

TEST(EditFields, KeepTheCaretInViewWhenTheTextIsLonger) {
    const auto layout = LayoutFor(Orientation::Portrait);
    const WindowView dialog = MainDialog(layout, Orientation::Portrait);
    ControlView input = Control(dialog, 1004); // a narrow box, here with an edit field
    input.style = WS_CHILD | WS_VISIBLE | CBS_DROPDOWN;
    input.focused = true;
    input.text = u"COM1234567890";
    input.caret = static_cast<int>(input.text.size());
    const ControlInk drawn = DrawAlone(layout, dialog, input);
    EXPECT_TRUE(Contains(input.rect, drawn.difference.bounds));
    // The caret: a dark column the height of a line, inside the field.
    const RECT& rect = input.rect;
    bool caretSeen = false;
    for (int x = rect.left + 2; x < rect.right - 2 && !caretSeen; ++x) {
        int dark = 0;
        for (int y = rect.top + 2; y < rect.bottom - 2; ++y) {
            dark += (drawn.withControl.At(x, y) & 0xFFFFFF) == 0 ? 1 : 0;
        }
        caretSeen = dark >= 11;
    }
    EXPECT_TRUE(caretSeen);
}

} // namespace
} // namespace display_test
