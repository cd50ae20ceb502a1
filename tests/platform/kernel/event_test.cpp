/*
 * Checks event creation, signalling and refusals with zero-timeout waits, so the tests run on one
 * thread and do not block. A table drives one parameterised test that creates an event, optionally
 * applies one EventModify function and polls twice; the second poll tells auto-reset from
 * manual-reset. The other tests cover refused arguments and the HostFailEventCreation hook. They
 * write a marker with SetLastError before a call whose error they check, so that a stale code
 * cannot pass for a fresh one.
 */
#include <windows.h>

#include <host/kernel.h>

#include <gtest/gtest.h>

namespace {

struct EventCase {
    const char* name;
    BOOL manualReset;
    BOOL initialState;
    DWORD function; // 0: none
    // Results of two polls in a row. A set auto-reset event gives WAIT_OBJECT_0 and then
    // WAIT_TIMEOUT, because the first wait consumes the signal; a set manual-reset event gives
    // WAIT_OBJECT_0 twice.
    DWORD firstWait;
    DWORD secondWait;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const EventCase& c, std::ostream* out) {
    *out << c.name;
}

class EventStates : public testing::TestWithParam<EventCase> {};

TEST_P(EventStates, SignalIsConsumedOnlyByAutoResetWaits) {
    const EventCase& c = GetParam();
    HANDLE event = CreateEventW(nullptr, c.manualReset, c.initialState, nullptr);
    ASSERT_NE(event, nullptr);
    // The 0 cases test the initial state alone. It cannot be passed on, because EventModify
    // refuses 0.
    if (c.function != 0) {
        ASSERT_TRUE(EventModify(event, c.function));
    }
    EXPECT_EQ(WaitForSingleObject(event, 0), c.firstWait);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
    EXPECT_TRUE(CloseHandle(event));
}

// A pulse with nobody waiting leaves the event clear, which is why ManualPulseWithoutWaiters
// starts set and still times out twice. The lambda makes the names part of the test names, so they
// must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, EventStates,
    testing::Values(EventCase{"AutoInitiallySet", FALSE, TRUE, 0, WAIT_OBJECT_0, WAIT_TIMEOUT},
                    EventCase{"AutoInitiallyClear", FALSE, FALSE, 0, WAIT_TIMEOUT, WAIT_TIMEOUT},
                    EventCase{"AutoSet", FALSE, FALSE, EVENT_SET, WAIT_OBJECT_0, WAIT_TIMEOUT},
                    EventCase{"AutoReset", FALSE, TRUE, EVENT_RESET, WAIT_TIMEOUT, WAIT_TIMEOUT},
                    EventCase{"AutoPulseWithoutWaiters", FALSE, FALSE, EVENT_PULSE, WAIT_TIMEOUT,
                              WAIT_TIMEOUT},
                    EventCase{"ManualInitiallySet", TRUE, TRUE, 0, WAIT_OBJECT_0, WAIT_OBJECT_0},
                    EventCase{"ManualSet", TRUE, FALSE, EVENT_SET, WAIT_OBJECT_0, WAIT_OBJECT_0},
                    EventCase{"ManualReset", TRUE, TRUE, EVENT_RESET, WAIT_TIMEOUT, WAIT_TIMEOUT},
                    EventCase{"ManualPulseWithoutWaiters", TRUE, TRUE, EVENT_PULSE, WAIT_TIMEOUT,
                              WAIT_TIMEOUT}),
    [](const testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

TEST(EventModify, RefusesUnknownFunctions) {
    // Starts set, so that the closing wait can tell an untouched event from one that a refused
    // call cleared.
    HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(event, nullptr);
    for (DWORD function : {0u, 4u, 0xFFFFFFFFu}) {
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(EventModify(event, function));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // The refused calls changed nothing.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(event);
}

TEST(EventModify, RefusesHandlesThatAreNotEvents) {
    HANDLE closed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    const HANDLE bogus[] = {nullptr, INVALID_HANDLE_VALUE, closed};
    for (HANDLE handle : bogus) {
        for (DWORD function : {EVENT_SET, EVENT_RESET, EVENT_PULSE}) {
            SetLastError(0xdeadbeef);
            EXPECT_FALSE(EventModify(handle, function));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        }
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(SetEvent(handle));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}

TEST(CreateEventW, RefusesNamedEvents) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, TEXT("shared")), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST(CreateEventW, InjectedFailureFailsExactlyTheChosenCall) {
    // The count starts here: the first creation succeeds, the second fails, and the third succeeds
    // again because the hook fires once.
    HostFailEventCreation(2);
    HANDLE first = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    SetLastError(0xdeadbeef);
    HANDLE second = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Read before the third creation, which could overwrite the thread's last error.
    DWORD error = GetLastError();
    HANDLE third = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_NE(third, nullptr);
    CloseHandle(first);
    CloseHandle(third);
}

TEST(CreateEventW, DisarmedFailureFailsNothing) {
    HostFailEventCreation(1);
    // Without this 0 the armed count of 1 would fail the very next creation.
    HostFailEventCreation(0);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_NE(event, nullptr);
    CloseHandle(event);
}

} // namespace
