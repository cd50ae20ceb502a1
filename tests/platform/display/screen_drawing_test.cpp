// Whole screens: what lies above what, the desktop, the top bar and the input panel.
#include <gtest/gtest.h>

#include <winuser.h>

#include "display/renderer.h"
#include "screen_fixtures.h"

namespace display_test {
namespace {

using platform::display::RenderScreen;

constexpr uint32_t White = 0xFFFFFF;

// Drops the top byte of a pixel, so that the result compares directly with colors written as
// 0xRRGGBB.
uint32_t Rgb(const Framebuffer& screen, int x, int y) {
    return screen.At(x, y) & 0xFFFFFF;
}

// Draws the main dialog from view structs made by the fixtures, without running windows; the
// parameter picks the layout.
class MainDialogScreen : public testing::TestWithParam<Orientation> {};

// Draws the open list twice, once over the whole dialog and once with the combo box as the only
// control. Wherever the list lies over another control, both pictures must agree.
TEST_P(MainDialogScreen, OpenDropDownListCoversTheControlsBelowIt) {
    const auto layout = LayoutFor(GetParam());
    WindowView dialog = MainDialog(layout, GetParam());
    // A reference into the dialog, so the two settings below change the dialog itself. They have
    // to come before it is copied into a screen.
    ControlView& candidates = Control(dialog, 1007);
    candidates.droppedDown = true;
    candidates.focused = true;
    const Framebuffer open = RenderScreen(ScreenWith(layout, {dialog}), TestSources());
    KeepPicture(open, std::string("dropdown-") +
                          (GetParam() == Orientation::Portrait ? "portrait" : "landscape"));

    // The list looks the same whatever lies below it.
    WindowView onlyTheComboBox = dialog;
    // The reference points into the original dialog and not into this copy, so replacing the
    // copy's controls leaves it valid.
    onlyTheComboBox.controls = {candidates};
    const Framebuffer alone = RenderScreen(ScreenWith(layout, {onlyTheComboBox}), TestSources());
    const RECT list = candidates.dropRect;
    int covered = 0;
    for (const ControlView& control : dialog.controls) {
        // The intersection of both rectangles: the larger of the left and top edges, the smaller
        // of the right and bottom ones. A list spanning 20 to 100 and a control spanning 90 to 150
        // share 90 to 100; without a common area, right is not greater than left.
        const RECT overlap{
            std::max(list.left, control.rect.left), std::max(list.top, control.rect.top),
            std::min(list.right, control.rect.right), std::min(list.bottom, control.rect.bottom)};
        if (control.id == 1007 || overlap.right <= overlap.left || overlap.bottom <= overlap.top) {
            continue;
        }
        // Counted so that the test cannot pass without having compared anything.
        ++covered;
        for (int y = overlap.top; y < overlap.bottom; ++y) {
            for (int x = overlap.left; x < overlap.right; ++x) {
                ASSERT_EQ(open.At(x, y), alone.At(x, y))
                    << "control " << control.id << " shows through at " << x << "," << y;
            }
        }
    }
    EXPECT_GT(covered, 0) << "the list covers no control; the fixture is wrong";
}

TEST_P(MainDialogScreen, TopBarShowsTheTitleTheTrayIconAndTheOkButton) {
    const auto layout = LayoutFor(GetParam());
    ScreenView view = ScreenWith(layout, {MainDialog(layout, GetParam())});
    view.tray.push_back(TrayIconAt(layout, 0));
    const Framebuffer screen = RenderScreen(view, TestSources());
    KeepPicture(screen, std::string("idle-") +
                            (GetParam() == Orientation::Portrait ? "portrait" : "landscape"));
    const RECT icon = view.tray[0].rect;
    // Samples the icon 8 pixels in from its corner, where it is filled; the corner itself is
    // tested separately below.
    EXPECT_EQ(Rgb(screen, icon.left + 8, icon.top + 8), IconColor);
    // Transparent corners show the bar.
    EXPECT_NE(Rgb(screen, icon.left, icon.top), IconColor);
    // White ink of the title near the bar's left end, and of the "ok" button.
    const auto hasWhite = [&](const RECT& area) {
        // Stops at the first white pixel. This proves that something white is drawn in the area,
        // not which letters it forms.
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                if (Rgb(screen, x, y) == White) {
                    return true;
                }
            }
        }
        return false;
    };
    // The title is looked for in the first 60 pixels only, which keeps the "ok" button from
    // standing in for it.
    EXPECT_TRUE(hasWhite(RECT{0, 0, 60, layout.topBar.bottom}));
    EXPECT_TRUE(hasWhite(layout.okButton));
}

// Windows later in the list lie above earlier ones, so the box comes after the dialog. A second
// screen with the box alone gives the expected pixels: any difference inside the box is the dialog
// showing through.
TEST_P(MainDialogScreen, MessageBoxOfAnotherThreadShowsAboveTheDialog) {
    const auto layout = LayoutFor(GetParam());
    WindowView dialog = MainDialog(layout, GetParam());
    Control(dialog, 1010).enabled = false; // the dialog thread waits in START
    const WindowView box = WarningBox(layout, u"Cannot open port COM1");
    const Framebuffer both = RenderScreen(ScreenWith(layout, {dialog, box}), TestSources());
    KeepPicture(both, std::string("message-box-") +
                          (GetParam() == Orientation::Portrait ? "portrait" : "landscape"));
    const Framebuffer boxAlone = RenderScreen(ScreenWith(layout, {box}), TestSources());
    for (int y = box.rect.top; y < box.rect.bottom; ++y) {
        for (int x = box.rect.left; x < box.rect.right; ++x) {
            ASSERT_EQ(both.At(x, y), boxAlone.At(x, y))
                << "the dialog shows through at " << x << "," << y;
        }
    }
    // The warning icon: yellow inside its triangle.
    bool yellow = false;
    for (int y = box.rect.top; y < box.rect.bottom && !yellow; ++y) {
        for (int x = box.rect.left; x < box.rect.left + 60 && !yellow; ++x) {
            const uint32_t pixel = Rgb(both, x, y);
            // Yellow here means much red, much green and little blue: 0xFFCC00 passes, while white
            // fails on its blue. The shift by 16 yields red alone because Rgb has cleared the top
            // byte.
            yellow = (pixel >> 16) > 0xE0 && ((pixel >> 8) & 0xFF) > 0xB0 && (pixel & 0xFF) < 0x60;
        }
    }
    EXPECT_TRUE(yellow);
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, MainDialogScreen,
                         testing::Values(Orientation::Portrait, Orientation::Landscape),
                         [](const auto& info) {
                             // Names the instances after the layout, so a failing test shows its
                             // orientation.
                             return info.param == Orientation::Portrait ? "Portrait" : "Landscape";
                         });

// A screen without windows must still have a desktop, a top bar with text and the tray icon.
TEST(HiddenDialog, LeavesTheDesktopWithTheTrayIcon) {
    const auto layout = LayoutFor(Orientation::Portrait, false);
    ScreenView view = ScreenWith(layout, {});
    view.tray.push_back(TrayIconAt(layout, 0));
    const Framebuffer screen = RenderScreen(view, TestSources());
    KeepPicture(screen, "hidden");
    const RECT icon = view.tray[0].rect;
    EXPECT_EQ(Rgb(screen, icon.left + 8, icon.top + 8), IconColor);
    // The desktop is not the dialog's plain white.
    EXPECT_NE(Rgb(screen, 120, 300), White);
    // The bar names the desktop.
    bool whiteInk = false;
    // Searches the left 60 pixels of the bar for white, where the text of the bar starts.
    for (int y = 0; y < layout.topBar.bottom; ++y) {
        for (int x = 0; x < 60; ++x) {
            whiteInk |= Rgb(screen, x, y) == White;
        }
    }
    EXPECT_TRUE(whiteInk);
}

TEST(MessageBoxes, ShowTheWarningSignInTheIconControlAndTheTextOnce) {
    const auto layout = LayoutFor(Orientation::Portrait, false);
    const WindowView box = WarningBox(layout, u"Cannot open port COM1");
    const Framebuffer screen = RenderScreen(ScreenWith(layout, {box}), TestSources());
    KeepPicture(screen, "message-box");
    // The fixture's box keeps its text control at index 1 and its icon control at index 2; the
    // checks below depend on that order.
    const RECT icon = box.controls[2].rect;
    int yellow = 0;
    for (int y = icon.top; y < icon.bottom; ++y) {
        for (int x = icon.left; x < icon.right; ++x) {
            const uint32_t pixel = Rgb(screen, x, y);
            yellow += (pixel >> 16) > 0xE0 && ((pixel >> 8) & 0xFF) > 0xB0 && (pixel & 0xFF) < 0x60;
        }
    }
    // More than a few stray pixels are required, so that a real sign must be drawn within the icon
    // control.
    EXPECT_GT(yellow, 100);
    // No caption strip of its own, and no second copy of the text beside the text control:
    // without the text control the box shows nothing there.
    EXPECT_EQ(Rgb(screen, (box.rect.left + box.rect.right) / 2, box.rect.top + 4), White);
    // Works on a copy, so the original still has the text control whose rectangle is read below.
    // If the box drew its message by itself as well, that text would remain in this rectangle
    // after the control is gone.
    WindowView withoutText = box;
    withoutText.controls.erase(withoutText.controls.begin() + 1);
    const Framebuffer bare = RenderScreen(ScreenWith(layout, {withoutText}), TestSources());
    const RECT text = box.controls[1].rect;
    for (int y = text.top; y < text.bottom; ++y) {
        for (int x = text.left; x < text.right; ++x) {
            ASSERT_EQ(Rgb(bare, x, y), White) << x << "," << y;
        }
    }
}

// Changes nothing but the message box type between the pictures, so the type must be what picks
// the icon.
TEST(MessageBoxes, ShowTheIconOfTheirKind) {
    const auto layout = LayoutFor(Orientation::Portrait);
    WindowView box = WarningBox(layout, u"Something failed");
    // Counts pixels with much red and little green. The yellow of a warning sign fails on its
    // green, and blue is not looked at.
    const auto redPixels = [&](const WindowView& shown) {
        const Framebuffer screen = RenderScreen(ScreenWith(layout, {shown}), TestSources());
        int count = 0;
        for (int y = shown.rect.top; y < shown.rect.bottom; ++y) {
            for (int x = shown.rect.left; x < shown.rect.right; ++x) {
                const uint32_t pixel = Rgb(screen, x, y);
                count += (pixel >> 16) > 0xC0 && ((pixel >> 8) & 0xFF) < 0x40 ? 1 : 0;
            }
        }
        return count;
    };
    // Zero for the warning box means that the red counted below comes from the error icon alone.
    EXPECT_EQ(redPixels(box), 0);
    box.messageBoxType = MB_OK | MB_ICONERROR;
    EXPECT_GT(redPixels(box), 200);
    KeepPicture(RenderScreen(ScreenWith(layout, {box}), TestSources()), "error-box");
}

// Puts the About dialog and its text window on one screen, with the text window later in the list
// and so on top, though the dialog is the foreground window.
TEST(AboutBox, ShowsItsIconAndTheTextOfItsTextWindow) {
    const auto layout = LayoutFor(Orientation::Portrait);
    WindowView about;
    about.handle = reinterpret_cast<HWND>(0x300);
    about.title = u"About Forkline";
    about.rect = layout.workArea;
    about.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    about.doneButton = true;
    ControlView icon;
    icon.id = -1;
    icon.kind = platform::user::ControlKind::IconStatic;
    icon.style = WS_CHILD | WS_VISIBLE | SS_ICON;
    icon.icon = ProgramIcon;
    // The same dialog units as the icon in AboutDialogTemplate, turned into screen pixels relative
    // to the dialog.
    icon.rect = DialogRect(about.rect, 7, 7, 20, 20);
    about.controls.push_back(icon);
    // The text window is a top-level STATIC of its own.
    WindowView text;
    text.handle = reinterpret_cast<HWND>(0x301);
    text.style = WS_VISIBLE;
    text.title = u"Forkline is free software.\n\nYou may copy it, change it and give it away.";
    text.rect = RECT{25, 50, 225, 250};
    ScreenView view = ScreenWith(layout, {about, text});
    view.foreground = about.handle;
    const Framebuffer screen = RenderScreen(view, TestSources());
    KeepPicture(screen, "about");
    // The text window lies over most of the icon; its top left corner shows.
    EXPECT_EQ(Rgb(screen, icon.rect.left + 4, icon.rect.top + 4), IconColor);
    WindowView blank = text;
    // This window has no controls and its title is the text it shows. Clearing the title while
    // keeping the window makes the difference between the two screens the text alone.
    blank.title.clear();
    ScreenView withoutTextView = ScreenWith(layout, {about, blank});
    withoutTextView.foreground = about.handle;
    const Framebuffer withoutText = RenderScreen(withoutTextView, TestSources());
    const Difference ink = Compare(withoutText, screen);
    EXPECT_GT(ink.count, 100);
}

// The text window is topmost but has no WS_CAPTION, so the bar must go on naming the About dialog,
// even when the text window is the foreground window or there is none.
TEST(TopBar, NamesTheCaptionedWindowNotATextWindowAboveIt) {
    const auto layout = LayoutFor(Orientation::Portrait);
    WindowView about;
    about.handle = reinterpret_cast<HWND>(0x300);
    about.title = u"About Forkline";
    about.rect = layout.workArea;
    about.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    WindowView text;
    text.handle = reinterpret_cast<HWND>(0x301);
    text.style = WS_VISIBLE;
    text.className = u"STATIC";
    text.title = u"Forkline is free software.";
    text.rect = RECT{25, 50, 225, 250};
    const RECT bar = layout.topBar;
    // Renders the same two windows with the given foreground window and returns just the pixels of
    // the bar, so that differences elsewhere on the screen do not matter.
    const auto barOf = [&](HWND foreground) {
        ScreenView view = ScreenWith(layout, {about, text});
        view.foreground = foreground;
        const Framebuffer screen = RenderScreen(view, TestSources());
        std::vector<uint32_t> pixels;
        for (int y = bar.top; y < bar.bottom; ++y) {
            for (int x = bar.left; x < bar.right; ++x) {
                pixels.push_back(screen.At(x, y));
            }
        }
        return pixels;
    };
    // Compares with the bar drawn when the dialog itself is in the foreground, so the expected
    // title needs no reading of letters.
    EXPECT_EQ(barOf(text.handle), barOf(about.handle));
    EXPECT_EQ(barOf(nullptr), barOf(about.handle));
}

// Renders the same view with the input panel down and up; every pixel that changes must lie within
// the panel's rectangle.
TEST(InputPanel, DrawsItsKeysOverTheBottomOfTheScreen) {
    const auto layout = LayoutFor(Orientation::Portrait);
    ScreenView view = ScreenWith(layout, {MainDialog(layout, Orientation::Portrait)});
    auto sources = TestSources();
    const RECT& panel = layout.inputPanel;
    const char16_t* labels[] = {u"q", u"w", u"e", u"r", u"t", u"y", u"u", u"i", u"o", u"p"};
    // One row of ten keys, 21 pixels wide and 23 apart, which leaves gaps of 2. The last one, at
    // index 9, spans 209 to 230 from the panel's left edge.
    for (int index = 0; index < 10; ++index) {
        sources.panelKeys.push_back({RECT{panel.left + 2 + index * 23, panel.top + 4,
                                          panel.left + 2 + index * 23 + 21, panel.top + 22},
                                     labels[index], index == 3});
    }
    // The keys are already in the sources here, so the two pictures differ only by inputPanelUp.
    const Framebuffer down = RenderScreen(view, sources);
    view.inputPanelUp = true;
    const Framebuffer up = RenderScreen(view, sources);
    KeepPicture(up, "input-panel");
    const Difference difference = Compare(down, up);
    EXPECT_TRUE(Contains(panel, difference.bounds)) << Describe(difference.bounds);
    // Asks for more changed pixels than one full row of the panel holds, so a mere line along its
    // edge is not enough.
    EXPECT_GT(difference.count, panel.right - panel.left);
}

} // namespace
} // namespace display_test
