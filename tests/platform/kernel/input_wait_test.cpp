// FORKLINE_INPUT_WAIT: a whole number of seconds, 0 to fail at once, unset to wait for as long
// as the run lasts; anything else stops the device instead of being guessed at.
#include "kernel/input_wait.h"

#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

namespace {

using platform::kernel::InputWait;

TEST(InputWaitSetting, TakesWholeSecondsAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool accepted;
        long seconds;
        // Compared only for refused rows, so accepted ones leave it empty.
        const char* problem; // part of the refusal
    };
    // 31536000 is the highest value taken and one more is refused. 4294967326 is 2^32 + 30, which
    // would pass for 30 if it were cut to 32 bits. A sign gives a range error, while a fraction, a
    // unit or a leading space makes the text no number at all.
    const Case cases[] = {
        {"0", true, 0, ""},
        {"30", true, 30, ""},
        {"31536000", true, 31536000, ""},
        {"31536001", false, 0, "out of range (0 to 31536000)"},
        {"-1", false, 0, "out of range"},
        {"4294967326", false, 0, "out of range"},
        {"1.5", false, 0, "is not a number"},
        {"30s", false, 0, "is not a number"},
        {" 30", false, 0, "is not a number"},
        {"forever", false, 0, "is not a number"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.text);
        std::string problem;
        std::optional<InputWait> wait = platform::kernel::ParseInputWait(entry.text, problem);
        // Has to stop the test on a mismatch, because the lines below read through the optional.
        ASSERT_EQ(wait.has_value(), entry.accepted) << problem;
        if (entry.accepted) {
            EXPECT_FALSE(wait->forever);
            EXPECT_EQ(wait->seconds.count(), entry.seconds);
            EXPECT_EQ(wait->FailsAtOnce(), entry.seconds == 0);
        } else {
            EXPECT_NE(problem.find(entry.problem), std::string::npos) << problem;
        }
    }
}

// The environment is read anew on each call, so one process can go through all the settings in
// turn.
TEST(InputWaitSetting, UnsetOrEmptyWaitsForeverAndABadValueIsTheDevicesRefusal) {
    unsetenv("FORKLINE_INPUT_WAIT");
    EXPECT_TRUE(platform::kernel::InputWaitSetting().forever);
    EXPECT_EQ(platform::kernel::InputWaitRefusal(), "");
    setenv("FORKLINE_INPUT_WAIT", "", 1);
    EXPECT_TRUE(platform::kernel::InputWaitSetting().forever);
    setenv("FORKLINE_INPUT_WAIT", "0", 1);
    EXPECT_TRUE(platform::kernel::InputWaitSetting().FailsAtOnce());
    EXPECT_EQ(platform::kernel::InputWaitRefusal(), "");
    // A bad value still reads as waiting forever. Only InputWaitRefusal tells it from an unset
    // one, so a caller that skips that check would wait without end.
    setenv("FORKLINE_INPUT_WAIT", "soon", 1);
    EXPECT_TRUE(platform::kernel::InputWaitSetting().forever);
    EXPECT_EQ(platform::kernel::InputWaitRefusal(),
              "FORKLINE_INPUT_WAIT=soon is not a number of seconds: \"soon\" is not a number");
    // The environment belongs to the whole process, so a leftover value would reach later tests.
    unsetenv("FORKLINE_INPUT_WAIT");
}

} // namespace
