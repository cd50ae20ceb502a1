// The smallest screens the host takes still show the whole of every dialog; smaller ones
// are refused with a line on standard error and the default screen is used.
#include <stdio.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <host/automation.h>

#include "program_fixture.h"
#include "resource.h"
#include "support/product/product_test.h"

namespace {

using product_test::Eventually;
using program_test::Program;

// Every control of the foreground window (or of the one titled `title`) that reaches past
// the screen, as the automation socket lists them.
std::string ControlsOffScreen(const char* title, int width, int height) {
    // The buffer starts zero-filled, so reading it as a C string below stops at the end of the
    // listing, or at once if nothing was written.
    std::vector<char> output(1 << 16);
    HostRunAutomationCommand((std::string("controls \"") + title + "\"").c_str(), output.data(),
                             output.size());
    std::istringstream lines(output.data());
    std::string line;
    std::string failures;
    while (std::getline(lines, line)) {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        const size_t rect = line.find(" rect=");
        // A line without four rectangle numbers is reported as a failure rather than skipped, so a
        // change in the listing format cannot pass for a dialog that fits.
        if (rect == std::string::npos ||
            sscanf(line.c_str() + rect, " rect=%d,%d,%d,%d", &left, &top, &right, &bottom) != 4) {
            failures += " unreadable: " + line;
            continue;
        }
        // The last two numbers are taken as a width and a height, so the left and top are added to
        // get edges: rect=10,20,100,30 ends at 110,50.
        right += left;
        bottom += top;
        // The right and bottom edges are exclusive: on a 220x220 screen an edge at 220 still fits
        // and 221 does not.
        if (left < 0 || top < 0 || right > width || bottom > height) {
            failures += " " + line.substr(0, line.find(" class=")) + " reaches " +
                        std::to_string(right) + "," + std::to_string(bottom);
        }
    }
    return failures;
}

// Unlike the listing above, GetWindowRect already gives right and bottom as edges, so nothing is
// added before the comparison.
bool OnScreen(HWND window, int width, int height) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect.left >= 0 && rect.top >= 0 && rect.right <= width && rect.bottom <= height;
}

class SmallestScreen : public testing::TestWithParam<const char*> {};

TEST_P(SmallestScreen, ShowsTheMainDialogAndTheAboutBoxWhole) {
    // This has to come before the program starts and before the first metrics call, which are
    // meant to see the size under test.
    setenv("FORKLINE_SCREEN", GetParam(), 1);
    Program program;
    program.Start();
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    // A refused size would leave the metrics at the default, so the test stops here instead of
    // measuring the dialogs against the wrong screen.
    ASSERT_EQ(std::to_string(width) + "x" + std::to_string(height), GetParam());
    EXPECT_EQ(ControlsOffScreen("Forkline V1.30", width, height), "");

    program.PostCommand(IDC_ABOUT);
    HWND about = nullptr;
    // The command is only posted, so the box appears some time later. The lambda captures `about`
    // by reference, and the handle from the last poll is used below.
    ASSERT_TRUE(Eventually([&] {
        about = program_test::FindWindowTitled(u"About Forkline");
        return about != nullptr && IsWindowVisible(about);
    }));
    EXPECT_EQ(ControlsOffScreen("About Forkline", width, height), "");
    HWND text = program_test::FindWindowContaining(u"free software");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(OnScreen(text, width, height));
    PostMessageW(about, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(Eventually([&] { return !IsWindow(about); }));
}

INSTANTIATE_TEST_SUITE_P(Shapes, SmallestScreen, testing::Values("225x250", "291x220", "220x220"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Names go by position in the list above, so reordering the sizes
                             // mislabels them, and a fourth would be a second "Square", while
                             // names in a suite must be unique.
                             return std::string(info.index == 0   ? "Portrait"
                                                : info.index == 1 ? "Landscape"
                                                                  : "Square");
                         });

class RefusedScreen : public testing::TestWithParam<const char*> {};

TEST_P(RefusedScreen, SaysSoAndUsesTheDefault) {
    setenv("FORKLINE_SCREEN", GetParam(), 1);
    // The capture encloses both metrics calls, because the refusal is expected to be printed while
    // the size is being read.
    testing::internal::CaptureStderr();
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(width, 240);
    EXPECT_EQ(height, 320);
    const std::string line = "forkline: FORKLINE_SCREEN=" + std::string(GetParam());
    // rfind with position 0 can match only at the very start, so this checks that the output
    // begins with the line, for example "forkline: FORKLINE_SCREEN=1x1".
    EXPECT_EQ(errors.rfind(line, 0), 0u) << errors;
    EXPECT_NE(errors.find("; using 240x320\n"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(Sizes, RefusedScreen, testing::Values("1x1", "20x20", "4096x1"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string("Size") + std::to_string(info.index);
                         });

} // namespace
