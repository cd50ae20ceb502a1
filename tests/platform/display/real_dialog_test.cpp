// The program's dialogs run by the window system and drawn by the platform: what is drawn
// matches where the window system keeps each control.
#include <gtest/gtest.h>

#include <cstdlib>

#include <host/automation.h>
#include <host/display.h>
#include <windows.h>

#include "running_dialog.h"

namespace display_test {
namespace {

// The bounds include left and top and exclude right and bottom. They stay all zero when nothing
// differs.
struct Ink {
    int count = 0;
    RECT bounds{};
};

// Compares two pictures of the same size; b is read with the width and height of a. The bounds
// start inside out, at the far corner, and each differing pixel widens them: a single one at 5,7
// gives 5,7 - 6,8.
Ink Difference(const ScreenPicture& a, const ScreenPicture& b) {
    Ink ink;
    RECT bounds{a.width, a.height, 0, 0};
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            if (a.At(x, y) != b.At(x, y)) {
                ++ink.count;
                bounds =
                    RECT{std::min<LONG>(bounds.left, x), std::min<LONG>(bounds.top, y),
                         std::max<LONG>(bounds.right, x + 1), std::max<LONG>(bounds.bottom, y + 1)};
            }
        }
    }
    if (ink.count > 0) {
        ink.bounds = bounds;
    }
    return ink;
}

// Shared edges count as inside. The zero bounds of an empty Ink can pass or fail by accident, so
// the tests check the count as well.
bool Inside(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

std::string Describe(const RECT& rect) {
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + " - " +
           std::to_string(rect.right) + "," + std::to_string(rect.bottom);
}

// The controls with an id of their own. The labels and group boxes all have -1, so GetDlgItem
// could not tell them apart.
const int ControlIds[] = {1002, 1004, 1016, 1007, 1006, 1008, 1009, 1010, 2, 1};

// The parameter is true for portrait and false for landscape, and picks both the screen size and
// the template.
class RealMainDialog : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // Read by the platform on first use; each test runs in a process of its own.
        setenv("FORKLINE_SCREEN", GetParam() ? "240x320" : "320x240", 1);
    }
};

// Finds what a control draws by hiding it: the pixels that change between the two pictures are its
// own. Each control is shown again before the next is hidden, so a difference belongs to one
// control at a time.
TEST_P(RealMainDialog, EveryControlDrawsInsideTheRectTheWindowSystemKeeps) {
    RunningDialog dialog(MainDialogTemplate(GetParam()));
    ASSERT_TRUE(dialog.Started());
    for (int id : ControlIds) {
        SCOPED_TRACE("control " + std::to_string(id));
        HWND control = dialog.Item(id);
        ASSERT_NE(control, nullptr);
        const ScreenPicture shown = TakePicture();
        ShowWindow(control, SW_HIDE);
        const ScreenPicture hidden = TakePicture();
        ShowWindow(control, SW_SHOW);
        const Ink ink = Difference(hidden, shown);
        EXPECT_GT(ink.count, 0);
        EXPECT_TRUE(Inside(dialog.ItemRect(id), ink.bounds))
            << "drew " << Describe(ink.bounds) << " outside " << Describe(dialog.ItemRect(id));
    }
}

// Isolates the caption by comparing the button with an empty caption and with the long one, so its
// frame and background cancel out. The ink must keep 2 pixels from the left and right edges and 1
// from the top and bottom.
TEST_P(RealMainDialog, StopSplitterFitsButton1010) {
    RunningDialog dialog(MainDialogTemplate(GetParam()));
    ASSERT_TRUE(dialog.Started());
    HWND button = dialog.Item(1010);
    SetWindowTextW(button, u"");
    const ScreenPicture blank = TakePicture();
    SetWindowTextW(button, u"STOP SPLITTER");
    const ScreenPicture caption = TakePicture();
    const RECT rect = dialog.ItemRect(1010);
    const Ink ink = Difference(blank, caption);
    ASSERT_GT(ink.count, 0);
    EXPECT_TRUE(
        Inside(RECT{rect.left + 2, rect.top + 1, rect.right - 2, rect.bottom - 1}, ink.bounds))
        << "caption " << Describe(ink.bounds) << " in " << Describe(rect);
    // Count the runs of inked rows: two lines where the button is too narrow for one.
    int runs = 0;
    // A run starts where an inked row follows a clear one: clear, inked, inked, clear, inked makes
    // two runs. A row counts as inked at its first differing pixel.
    bool previous = false;
    for (int y = rect.top; y < rect.bottom; ++y) {
        bool inked = false;
        for (int x = rect.left; x < rect.right && !inked; ++x) {
            inked = blank.At(x, y) != caption.At(x, y);
        }
        runs += inked && !previous ? 1 : 0;
        previous = inked;
    }
    // The portrait button is 38 dialog units wide against 47 in landscape, so two lines are
    // required in portrait alone.
    if (GetParam()) {
        EXPECT_EQ(runs, 2);
    }
}

TEST_P(RealMainDialog, DisabledButtonsShowGreyText) {
    RunningDialog dialog(MainDialogTemplate(GetParam()));
    ASSERT_TRUE(dialog.Started());
    HWND add = dialog.Item(1008);
    const RECT rect = dialog.ItemRect(1008);
    // Gives the smallest color channel found inside the button, leaving out 3 pixels at each edge
    // so that the frame does not count. Black text gives 0 and grey 0x808080 gives 0x80.
    const auto darkest = [&] {
        const ScreenPicture picture = TakePicture();
        int value = 255;
        for (int y = rect.top + 3; y < rect.bottom - 3; ++y) {
            for (int x = rect.left + 3; x < rect.right - 3; ++x) {
                const uint32_t pixel = picture.At(x, y);
                value = std::min<int>(
                    value, std::min({(pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF}));
            }
        }
        return value;
    };
    EXPECT_LT(darkest(), 0x40);
    EnableWindow(add, FALSE);
    const int disabled = darkest();
    // The lower limit rejects text that is still black, the upper one text that has vanished into
    // the button's face.
    EXPECT_GE(disabled, 0x70);
    EXPECT_LT(disabled, 0xD0);
}

// Reads the size straight from the file. A PNG starts with 8 signature bytes and 8 bytes of length
// and type for the IHDR chunk, so the width is at offset 16 and the height at 20, and 24 bytes are
// enough.
TEST_P(RealMainDialog, ScreenshotIsAPngOfTheScreenSize) {
    RunningDialog dialog(MainDialogTemplate(GetParam()));
    ASSERT_TRUE(dialog.Started());
    const std::string path = std::string(std::getenv("FORKLINE_RUNTIME")) + "/screen.png";
    char error[200] = "";
    ASSERT_TRUE(HostSaveScreenshot(path.c_str(), error, sizeof(error))) << error;
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char header[24] = {};
    ASSERT_EQ(std::fread(header, 1, sizeof(header), file), sizeof(header));
    std::fclose(file);
    EXPECT_EQ(header[1], 'P');
    // PNG stores numbers with the high byte first: 00 00 01 40 is 256 + 64 = 320.
    const auto bigEndian = [&](int at) {
        return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3];
    };
    EXPECT_EQ(bigEndian(16), GetParam() ? 240 : 320);
    EXPECT_EQ(bigEndian(20), GetParam() ? 320 : 240);

    // FORKLINE_DISPLAY_TEST_PICTURES keeps a copy for a person to look at.
    if (const char* folder = std::getenv("FORKLINE_DISPLAY_TEST_PICTURES"); folder != nullptr) {
        const std::string kept =
            std::string(folder) + (GetParam() ? "/real-portrait.png" : "/real-landscape.png");
        EXPECT_TRUE(HostSaveScreenshot(kept.c_str(), error, sizeof(error))) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, RealMainDialog, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Portrait" : "Landscape"; });

// The About box's text window is a top-level STATIC (WS_VISIBLE without WS_CHILD) owned by
// the dialog; its text shows inside its own rectangle.
TEST(RealAboutBox, ShowsTheTextOfItsTextWindowInsideIt) {
    RunningDialog about(AboutDialogTemplate());
    ASSERT_TRUE(about.Started());
    // Taken before the text window exists, to compare with the screen after it is destroyed.
    const ScreenPicture before = TakePicture();
    HWND text = CreateWindowExW(0, u"STATIC", u"", WS_VISIBLE, 25, 50, 200, 200, about.Dialog(),
                                nullptr, nullptr, nullptr);
    ASSERT_NE(text, nullptr);
    // Done before the blank picture, so that a change of the foreground window cannot be counted
    // as ink of the text.
    SetForegroundWindow(about.Dialog()); // as the program does
    const ScreenPicture blank = TakePicture();
    SetWindowTextW(text, u"Forkline is free software.\n\nYou may use, copy and change it.");
    const ScreenPicture shown = TakePicture();
    const Ink ink = Difference(blank, shown);
    EXPECT_GT(ink.count, 100);
    // The window was created at 25,50 with a size of 200 by 200, which gives these edges.
    EXPECT_TRUE(Inside(RECT{25, 50, 225, 250}, ink.bounds)) << Describe(ink.bounds);
    if (const char* folder = std::getenv("FORKLINE_DISPLAY_TEST_PICTURES"); folder != nullptr) {
        HostSaveScreenshot((std::string(folder) + "/real-about.png").c_str(), nullptr, 0);
    }
    DestroyWindow(text);
    // Destroying the text window must bring back exactly what it covered.
    EXPECT_EQ(Difference(before, TakePicture()).count, 0);
}

// The command reports through its output buffer: empty after success, a message starting with
// "error:" after a failure.
TEST(ScreenshotCommand, WritesThePictureOrSaysWhyNot) {
    RunningDialog dialog(MainDialogTemplate(true));
    ASSERT_TRUE(dialog.Started());
    const std::string path = std::string(std::getenv("FORKLINE_RUNTIME")) + "/command.png";
    char output[300] = "";
    HostRunAutomationCommand(("screenshot " + path).c_str(), output, sizeof(output));
    EXPECT_STREQ(output, "");
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char signature[8] = {};
    EXPECT_EQ(std::fread(signature, 1, sizeof(signature), file), sizeof(signature));
    std::fclose(file);
    // The first signature byte is not a letter; the three after it spell PNG.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(signature) + 1, 3), "PNG");

    HostRunAutomationCommand("screenshot /nonexistent-folder/screen.png", output, sizeof(output));
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(std::string(output).rfind("error: cannot write /nonexistent-folder/screen.png", 0),
              0u)
        << output;
}

// Needs no dialog.
TEST(Screenshot, ReportsAFolderThatDoesNotExist) {
    char error[200] = "";
    EXPECT_FALSE(HostSaveScreenshot("/nonexistent-folder/screen.png", error, sizeof(error)));
    EXPECT_NE(std::string(error).find("nonexistent-folder"), std::string::npos) << error;
}

} // namespace
} // namespace display_test
