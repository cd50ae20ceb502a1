// The read timeout and the write total from a caller's COMMTIMEOUTS.
#include <gtest/gtest.h>

#include "timeouts.h"

namespace {

// Checks the arithmetic that turns a COMMTIMEOUTS and a byte count into a wait, without opening a
// port. Read rules run as a table through ReadTimeout. Write totals go through StartWriteDeadline,
// whose result RemainingTime then turns into the time left. On both sides a total too large for 32
// bits must become INFINITE, never a short wait.
struct ReadTimeoutCase {
    const char* name;
    COMMTIMEOUTS timeouts;
    DWORD count;
    DWORD expected;
};

// Test names in the test list stay the same from build to build.
void PrintTo(const ReadTimeoutCase& value, std::ostream* out) {
    *out << value.name;
}

class ReadTimeoutTest : public testing::TestWithParam<ReadTimeoutCase> {};

TEST_P(ReadTimeoutTest, Computes) {
    const ReadTimeoutCase& c = GetParam();
    EXPECT_EQ(ReadTimeout(c.timeouts, c.count), c.expected);
}

// The last two rows sit on either side of the limit. 14 x 1 + 0xFFFFFFF0 = 0xFFFFFFFE is the
// largest finite wait, as 0xFFFFFFFF is INFINITE itself. 1 x 1 + 0xFFFFFFFF would wrap to 0 and
// must saturate.
INSTANTIATE_TEST_SUITE_P(
    ReadTimeoutRules, ReadTimeoutTest,
    testing::Values(
        ReadTimeoutCase{"DefaultsDoNotWait", {MAXDWORD, MAXDWORD, 0, 0, 0}, 100, 0},
        ReadTimeoutCase{"BothMaxWaitTheConstant", {MAXDWORD, MAXDWORD, 500, 0, 0}, 100, 500},
        ReadTimeoutCase{"BothMaxAndConstantMaxWaitWithoutLimit",
                        {MAXDWORD, MAXDWORD, MAXDWORD, 0, 0},
                        100,
                        INFINITE},
        ReadTimeoutCase{"MultiplierTimesCountPlusConstant", {0, 10, 100, 0, 0}, 50, 600},
        ReadTimeoutCase{"ZeroTotalsWaitWithoutLimit", {0, 0, 0, 0, 0}, 50, INFINITE},
        ReadTimeoutCase{"IntervalMaxWithZeroTotalsDoesNotWait", {MAXDWORD, 0, 0, 0, 0}, 50, 0},
        ReadTimeoutCase{
            "IntervalMaxWithAConstantWaitsTheConstant", {MAXDWORD, 0, 300, 0, 0}, 50, 300},
        ReadTimeoutCase{
            "HugeTotalSaturatesInsteadOfWrappingShort", {0, 0x80000000u, 5, 0, 0}, 2, INFINITE},
        ReadTimeoutCase{"TotalJustBelowTheLimitIsKept", {0, 1, 0xFFFFFFF0u, 0, 0}, 14, 0xFFFFFFFEu},
        ReadTimeoutCase{"ConstantOverflowByCountSaturates", {0, 1, MAXDWORD, 0, 0}, 1, INFINITE}),
    [](const testing::TestParamInfo<ReadTimeoutCase>& info) { return info.param.name; });

TEST(WriteDeadlineTest, ZeroTotalHasNoLimit) {
    const WriteDeadline deadline = StartWriteDeadline(COMMTIMEOUTS{0, 0, 0, 0, 0}, 1000);
    // For writes, a total of zero means no limit, not an immediate return.
    EXPECT_EQ(RemainingTime(deadline), INFINITE);
}

TEST(WriteDeadlineTest, HugeTotalSaturatesToNoLimitInsteadOfWrappingShort) {
    // 0x80000000 x 2 + 7 wraps to 7 in 32 bits.
    const WriteDeadline deadline = StartWriteDeadline(COMMTIMEOUTS{0, 0, 0, 0x80000000u, 7}, 2);
    EXPECT_EQ(deadline.total, INFINITE);
    EXPECT_EQ(RemainingTime(deadline), INFINITE);
}

TEST(WriteDeadlineTest, RemainingTimeCountsDownFromTheTotal) {
    const WriteDeadline deadline = StartWriteDeadline(COMMTIMEOUTS{0, 0, 0, 10, 100}, 50);
    // 10 ms x 50 bytes + 100 ms = 600 ms. The time left may still equal the total, because no tick
    // need have passed.
    EXPECT_EQ(deadline.total, 600u);
    const DWORD remaining = RemainingTime(deadline);
    EXPECT_LE(remaining, 600u);
    EXPECT_GT(remaining, 0u);
}

} // namespace
