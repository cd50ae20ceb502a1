// The pause before a lost network peer is tried again.
#include "net/reconnect_pause.h"

#include <gtest/gtest.h>

namespace {

using platform::net::ReconnectPause;

TEST(ReconnectPauseTest, DoublesFromOneSecondToHalfAMinuteAndStartsAgainWhenReset) {
    ReconnectPause pause;
    const long expected[] = {1, 2, 4, 8, 16, 30, 30};
    for (long seconds : expected) {
        EXPECT_EQ(pause.Next().count(), seconds);
    }
    pause.Reset();
    EXPECT_EQ(pause.Next().count(), 1);
}

} // namespace
