// The pty's share of a stalled program's backlog: about half a second of the rate the
// device sent at, within a floor and the line discipline's queue.
#include <gtest/gtest.h>

#include "publish/pty/backlog_bound.h"

namespace {

using platform::publish::BacklogBound;
using namespace std::chrono_literals;

struct RateCase {
    const char* name;
    size_t bytesPerSecond;
    size_t expected;
};

class BacklogBoundTest : public testing::TestWithParam<RateCase> {};

TEST_P(BacklogBoundTest, FollowsTheRateOfTheLastSecond) {
    auto now = BacklogBound::Clock::now();
    BacklogBound bound(now);
    EXPECT_EQ(bound.Bound(), BacklogBound::Ceiling) << "any stream flows before a rate is seen";
    for (int tenth = 0; tenth < 25; ++tenth) {
        bound.Received(GetParam().bytesPerSecond / 10, now);
        now += 100ms;
    }
    EXPECT_EQ(bound.Bound(), GetParam().expected);
}

const RateCase Rates[] = {
    {"Silent", 0, BacklogBound::Floor},
    {"At4800Bits", 480, BacklogBound::Floor},
    {"At38400Bits", 3840, 1920},
    {"At115200Bits", 11520, BacklogBound::Ceiling},
};

INSTANTIATE_TEST_SUITE_P(Rates, BacklogBoundTest, testing::ValuesIn(Rates),
                         [](const testing::TestParamInfo<RateCase>& info) {
                             return std::string(info.param.name);
                         });

// While the program is behind the device is left alone, so the bytes taken say nothing
// about the rate: they must not shrink the bound to the floor.
TEST(BacklogBound, AWindowHeldBackByTheProgramDoesNotLowerTheRate) {
    auto now = BacklogBound::Clock::now();
    BacklogBound bound(now);
    for (int tenth = 0; tenth < 12; ++tenth) {
        bound.Received(384, now);
        now += 100ms;
    }
    ASSERT_EQ(bound.Bound(), 1920u);
    for (int tenth = 0; tenth < 30; ++tenth) {
        bound.HeldBack();
        bound.Received(10, now);
        now += 100ms;
    }
    EXPECT_EQ(bound.Bound(), 1920u);
    for (int tenth = 0; tenth < 25; ++tenth) {
        bound.Received(10, now);
        now += 100ms;
    }
    EXPECT_EQ(bound.Bound(), BacklogBound::Floor) << "a quiet device that was read lowers it";
}

// A stream that speeds up is given its share within a fraction of a window.
TEST(BacklogBound, AFasterStreamRaisesTheBoundWithinTheWindow) {
    auto now = BacklogBound::Clock::now();
    BacklogBound bound(now);
    for (int tenth = 0; tenth < 12; ++tenth) {
        bound.Received(48, now);
        now += 100ms;
    }
    ASSERT_EQ(bound.Bound(), BacklogBound::Floor);
    for (int tenth = 0; tenth < 3; ++tenth) {
        bound.Received(2000, now);
        now += 100ms;
    }
    EXPECT_EQ(bound.Bound(), BacklogBound::Ceiling);
}

} // namespace
