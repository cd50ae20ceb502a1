/*
 * Checks how text settings become a backend name and a screen scale, and that unusable text falls
 * back to a default: headless for the backend, 2 for the scale.
 */
#include <gtest/gtest.h>

#include "display/backend_choice.h"

namespace {

using platform::display::ChooseBackend;
using platform::display::ScreenScale;

TEST(BackendChoice, FollowsTheSettingAndTheHostDisplay) {
    const std::vector<std::string> known = {"headless", "sdl", "vnc"};
    struct Case {
        const char* setting;
        bool hostHasDisplay;
        const char* expected;
    };
    // Only an empty setting looks at the host display. A known name is taken even without one, as
    // with "sdl" and false; an unknown name gives headless even with one. Names are
    // case-sensitive, so "SDL" counts as unknown.
    const Case cases[] = {
        {"", true, "sdl"},     {"", false, "headless"},        {"sdl", true, "sdl"},
        {"sdl", false, "sdl"}, {"headless", true, "headless"}, {"vnc", true, "vnc"},
        {"vnc", false, "vnc"}, {"bogus", true, "headless"},    {"SDL", true, "headless"},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(ChooseBackend(item.setting, item.hostHasDisplay, known), item.expected)
            << "'" << item.setting << "' with display " << item.hostHasDisplay;
    }
}

TEST(ScreenScale, AcceptsWholeNumbersFromOneToEight) {
    // The last number is 2^64 + 1, which would wrap to a valid 1 in 64-bit arithmetic; it must
    // give 2.
    const std::pair<const char*, int> cases[] = {
        {nullptr, 2},
        {"", 2},
        {"1", 1},
        {"3", 3},
        {"8", 8},
        {"0", 2},
        {"9", 2},
        {"-1", 2},
        {"2x", 2},
        {"1.5", 2},
        {"18446744073709551617", 2},
    };
    for (const auto& [setting, expected] : cases) {
        EXPECT_EQ(ScreenScale(setting), expected) << (setting ? setting : "(unset)");
    }
}

TEST(ScreenScale, SaysWhyASettingIsRefused) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(ScreenScale("18446744073709551617"), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "forkline: FORKLINE_SCALE=18446744073709551617: \"18446744073709551617\" is out of "
              "range (1 to 8); using 2\n");
}

} // namespace
