// FORKLINE_SCREEN: a size the device's layouts fit on, read without wrapping.
#include "kernel/host_settings.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ScreenSetting, TakesSizesTheLayoutsFitOnAndRefusesTheRest) {
    struct Case {
        // Also the expected result: an accepted case must give this text back when width and
        // height are joined with an x.
        const char* text;
        bool accepted;
        const char* problem; // part of the refusal
    };
    // The number range is checked before the shape, so 4096x1 is refused for 4096, while 2048x1
    // passes the range and fails as a landscape screen. 4294967536 is 2^32 + 240 and
    // 18446744073709551856 is 2^64 + 240; cut to 32 or 64 bits, either would turn into an
    // acceptable 240. The text splits at the first lowercase x, so 240x320x leaves 320x as its
    // second number.
    const Case cases[] = {
        {"240x320", true, ""},
        {"320x240", true, ""},
        {"240x240", true, ""},
        {"480x640", true, ""},
        {"800x480", true, ""},
        {"2048x2048", true, ""},
        // The smallest of each shape, and one pixel less on either side.
        {"225x250", true, ""},
        {"224x250", false, "a portrait screen needs at least 225x250"},
        {"225x249", false, "a portrait screen needs at least 225x250"},
        {"291x220", true, ""},
        {"290x220", false, "a landscape screen needs at least 291x220"},
        {"291x219", false, "a landscape screen needs at least 291x220"},
        {"220x220", true, ""},
        {"219x219", false, "a square screen needs at least 220x220"},
        {"1x1", false, "a square screen needs at least 220x220"},
        {"20x20", false, "a square screen needs at least 220x220"},
        {"4096x1", false, "\"4096\" is out of range (1 to 2048)"},
        {"2048x1", false, "a landscape screen needs at least 291x220"},
        {"240x2049", false, "\"2049\" is out of range (1 to 2048)"},
        {"4294967536x320", false, "\"4294967536\" is out of range"},
        {"18446744073709551856x320", false, "\"18446744073709551856\" is out of range"},
        {"0x320", false, "\"0\" is out of range"},
        {"-240x320", false, "\"-240\" is out of range"},
        {"240", false, "is not WxH"},
        {"240x", false, "\"\" is not a number"},
        {"x320", false, "\"\" is not a number"},
        {"240x320x", false, "\"320x\" is not a number"},
        {" 240x320", false, "\" 240\" is not a number"},
        {"240X320", false, "is not WxH"},
    };
    for (const Case& c : cases) {
        // No accepted case holds 7 or 9, so a refusal that writes to its outputs is noticed below.
        // Width and height must both stay untouched, even when the first number was fine, as in
        // 240x2049.
        int width = 7;
        int height = 9;
        std::string problem;
        EXPECT_EQ(platform::ParseScreenSetting(c.text, width, height, problem), c.accepted)
            << c.text << ": " << problem;
        if (c.accepted) {
            EXPECT_EQ(std::to_string(width) + "x" + std::to_string(height), c.text);
        } else {
            EXPECT_EQ(width, 7) << c.text;
            EXPECT_EQ(height, 9) << c.text;
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << ": " << problem;
        }
    }
}

} // namespace
