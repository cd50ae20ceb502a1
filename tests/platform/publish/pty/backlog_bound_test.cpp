// The pty's share of a stalled program's backlog: a client's receive queue but at most two
// seconds of the rate the device sent at, a quarter second of a fast stream, less the
// bridge's own receive queue, within the line discipline's queue.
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
    const size_t rate = GetParam().bytesPerSecond;
    for (size_t tenth = 0; tenth < 25; ++tenth) {
        bound.Received(rate * (tenth + 1) / 10 - rate * tenth / 10, now);
        now += 100ms;
    }
    EXPECT_EQ(bound.Bound(), GetParam().expected);
}

// With the device's slack (two seconds of the line less a client's 512-byte receive queue,
// at least nothing), the whole backlog is about two seconds of the line at every rate.
const RateCase Rates[] = {
    {"Silent", 0, BacklogBound::Ceiling}, // no rate seen yet
    {"At110Bits", 11, 6},
    {"At300Bits", 30, 44},
    {"At1200Bits", 120, 224},
    {"At4800Bits", 480, 496},
    {"At38400Bits", 3840, 960},
    {"At115200Bits", 11520, 2880},
    {"At256000Bits", 25600, BacklogBound::Ceiling},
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
    ASSERT_EQ(bound.Bound(), 960u);
    for (int tenth = 0; tenth < 30; ++tenth) {
        bound.HeldBack();
        bound.Received(10, now);
        now += 100ms;
    }
    EXPECT_EQ(bound.Bound(), 960u);
    for (int tenth = 0; tenth < 25; ++tenth) {
        bound.Received(10, now);
        now += 100ms;
    }
    EXPECT_EQ(bound.Bound(), BacklogBound::For(100)) << "a quiet device that was read lowers it";
    EXPECT_LT(bound.Bound(), 960u);
}

// A stream that speeds up is given its share within a fraction of a window.
TEST(BacklogBound, AFasterStreamRaisesTheBoundWithinTheWindow) {
    auto now = BacklogBound::Clock::now();
    BacklogBound bound(now);
    for (int tenth = 0; tenth < 12; ++tenth) {
        bound.Received(48, now);
        now += 100ms;
    }
    ASSERT_EQ(bound.Bound(), 496u);
    for (int tenth = 0; tenth < 3; ++tenth) {
        bound.Received(5000, now);
        now += 100ms;
    }
    EXPECT_EQ(bound.Bound(), BacklogBound::Ceiling);
}

// A line that falls silent (a run stopped, a receiver between its bursts) keeps the bound of
// the rate it had: the silence says nothing about the next stream.
TEST(BacklogBound, ASilentWindowKeepsTheRate) {
    auto now = BacklogBound::Clock::now();
    BacklogBound bound(now);
    for (int tenth = 0; tenth < 12; ++tenth) {
        bound.Received(48, now);
        now += 100ms;
    }
    ASSERT_EQ(bound.Bound(), 496u);
    now += 10s;
    bound.Received(48, now);
    EXPECT_EQ(bound.Bound(), 496u);
}

} // namespace
