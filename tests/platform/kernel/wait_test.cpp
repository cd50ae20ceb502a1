/*
 * Exercises waits on one handle and on several, mostly with auto-reset and manual-reset events. A
 * wait with timeout 0 serves as a probe, and on an auto-reset event the probe also consumes the
 * signal. Tests that need a blocked wait start a thread, hold back until WaitersReach sees it
 * counted on the object, then signal and join. The two stress tests instead race signals against 1
 * ms timeouts and end their loops through an atomic flag before joining.
 */
#include <windows.h>

#include <host/kernel.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "wait_helpers.h"

using kernel_test::Eventually;

namespace {

// Owns a row of events that start unsignalled and closes them at the end of the scope. The handles
// lie side by side, so data() and size() can go straight into WaitForMultipleObjects.
class Events {
public:
    Events(size_t count, BOOL manualReset) {
        for (size_t i = 0; i < count; ++i) {
            handles_.push_back(CreateEventW(nullptr, manualReset, FALSE, nullptr));
        }
    }
    ~Events() {
        for (HANDLE handle : handles_) {
            CloseHandle(handle);
        }
    }
    HANDLE operator[](size_t i) const { return handles_[i]; }
    const HANDLE* data() const { return handles_.data(); }
    DWORD size() const { return static_cast<DWORD>(handles_.size()); }

private:
    std::vector<HANDLE> handles_;
};

// Polls until exactly count waits are blocked on the object. Tests call it before they signal:
// without it the signal could come before the wait, and a pulse would then release nobody.
bool WaitersReach(HANDLE object, DWORD count) {
    return Eventually([&] { return HostCountWaiters(object) == count; });
}

TEST(WaitForMultipleObjects, LowestSignalledIndexWinsAndOnlyItsSignalIsConsumed) {
    Events events(3, FALSE);
    SetEvent(events[2]);
    SetEvent(events[1]);
    // Events 1 and 2 are both set. The first wait takes index 1 and resets only that event, the
    // second finds index 2, and the third finds nothing left.
    EXPECT_EQ(WaitForMultipleObjects(events.size(), events.data(), FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(events.size(), events.data(), FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(events.size(), events.data(), FALSE, 0), WAIT_TIMEOUT);
}

TEST(WaitForMultipleObjects, ManualResetAtLowerIndexLeavesLaterAutoResetSignalled) {
    HANDLE manual = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    HANDLE automatic = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    const HANDLE both[] = {manual, automatic};
    // The manual-reset event stays set, so index 0 wins both times and the automatic event is
    // never consumed. The single wait below proves that its signal is still there.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    CloseHandle(manual);
    CloseHandle(automatic);
}

TEST(WaitForMultipleObjects, BlockedWaitReturnsTheIndexThatWasSignalled) {
    Events events(3, FALSE);
    // The marker is not a result the wait should return, so a leftover value would show that the
    // waiter never stored one.
    std::atomic<DWORD> result{0xdeadbeef};
    std::thread waiter(
        [&] { result = WaitForMultipleObjects(events.size(), events.data(), FALSE, INFINITE); });
    ASSERT_TRUE(WaitersReach(events[2], 1));
    SetEvent(events[2]);
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0 + 2);
    // The wait consumed the signal and left the other events alone.
    EXPECT_EQ(WaitForMultipleObjects(events.size(), events.data(), FALSE, 0), WAIT_TIMEOUT);
    // The finished wait must also have left the events that did not fire.
    EXPECT_EQ(HostCountWaiters(events[0]), 0u);
}

TEST(WaitForMultipleObjects, RefusesMalformedRequests) {
    // One event more than the limit, so the oversized request still points at real handles and
    // only its count is wrong. Event 0 is set so that a request accepted by mistake would return
    // success instead of WAIT_FAILED.
    Events events(MAXIMUM_WAIT_OBJECTS + 1, FALSE);
    SetEvent(events[0]);
    struct Case {
        DWORD count;
        const HANDLE* handles;
        BOOL waitAll;
    };
    // In order: no handles, one too many, a null array, and a wait for all handles, which is
    // refused even for a single one.
    const Case cases[] = {
        {0, events.data(), FALSE},
        {MAXIMUM_WAIT_OBJECTS + 1, events.data(), FALSE},
        {1, nullptr, FALSE},
        {1, events.data(), TRUE},
    };
    for (const Case& c : cases) {
        SetLastError(0xdeadbeef);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // Exactly the maximum is accepted, and the signal on event 0 has survived all four refusals.
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, events.data(), FALSE, 0), WAIT_OBJECT_0);
}

TEST(WaitForMultipleObjects, AnInvalidHandleFailsTheWaitWithoutConsumingOthers) {
    HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    // The valid event comes first and is already set, yet the bad second handle must fail the
    // whole call. The handles therefore have to be checked before any signal is consumed.
    const HANDLE handles[] = {event, reinterpret_cast<HANDLE>(0x4000)};
    SetLastError(0xdeadbeef);
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, INFINITE), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(event);
}

TEST(WaitForSingleObject, InvalidHandleFailsAtOnce) {
    HANDLE closed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    CloseHandle(closed);
    // The closed handle was valid a moment ago, so this also covers a stale value. The waits are
    // infinite: one that blocked instead of failing would hang the test.
    const HANDLE bogus[] = {nullptr, INVALID_HANDLE_VALUE, closed};
    for (HANDLE handle : bogus) {
        SetLastError(0xdeadbeef);
        EXPECT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}

TEST(WaitForSingleObject, FiniteTimeoutWaitsAtLeastThatLong) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Covers a pure probe, the shortest real wait and a clearly measurable one. Only the lower
    // bound is checked, since a busy machine may return late.
    for (DWORD timeout : {0u, 1u, 120u}) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(WaitForSingleObject(event, timeout), WAIT_TIMEOUT);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(timeout));
    }
    CloseHandle(event);
}

TEST(WaitForSingleObject, InfiniteWaitIsWokenByAnotherThread) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<DWORD> result{0xdeadbeef};
    std::thread waiter([&] { result = WaitForSingleObject(event, INFINITE); });
    ASSERT_TRUE(WaitersReach(event, 1));
    // The waiter is blocked and nothing has been signalled, so the marker must still be in place.
    EXPECT_EQ(result.load(), 0xdeadbeefu);
    SetEvent(event);
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(WaitForSingleObject, AutoResetSignalReleasesExactlyOneOfTwoWaiters) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> released{0};
    auto wait = [&] {
        if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) {
            ++released;
        }
    };
    std::thread first(wait);
    std::thread second(wait);
    ASSERT_TRUE(WaitersReach(event, 2));
    SetEvent(event);
    ASSERT_TRUE(Eventually([&] { return released == 1; }));
    // The other thread must still be blocked after one signal. It needs the second SetEvent below,
    // or the joins would never return.
    EXPECT_EQ(HostCountWaiters(event), 1u);
    SetEvent(event);
    first.join();
    second.join();
    EXPECT_EQ(released.load(), 2);
    CloseHandle(event);
}

TEST(PulseEvent, ManualResetReleasesEveryWaiterAndEndsNonSignalled) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) {
                ++released;
            }
        });
    }
    ASSERT_TRUE(WaitersReach(event, 3));
    // All three threads must be blocked by now, because a pulse leaves no signal behind for one
    // that arrives later.
    EXPECT_TRUE(PulseEvent(event));
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(released.load(), 3);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(PulseEvent, AutoResetReleasesOneWaiterAndEndsNonSignalled) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> released{0};
    auto wait = [&] {
        if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) {
            ++released;
        }
    };
    std::thread first(wait);
    std::thread second(wait);
    ASSERT_TRUE(WaitersReach(event, 2));
    // Takes the EventModify route to the same pulse. With an auto-reset event it frees one of the
    // two waiters, and the SetEvent further down frees the other.
    EXPECT_TRUE(EventModify(event, EVENT_PULSE));
    ASSERT_TRUE(Eventually([&] { return released == 1; }));
    EXPECT_EQ(HostCountWaiters(event), 1u);
    EXPECT_TRUE(SetEvent(event));
    first.join();
    second.join();
    EXPECT_EQ(released.load(), 2);
    // The second waiter consumed the SetEvent signal, so two signals released two threads and
    // nothing is left over.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(WaitForSingleObject, CloseWhileAWaitIsBlockedLetsTheWaitTimeOut) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<DWORD> result{0xdeadbeef};
    // The timeout is finite because closing the handle does not signal the event, so the wait can
    // end only by timing out. It is also long enough for the waiter to be counted before it gives
    // up.
    std::thread waiter([&] { result = WaitForSingleObject(event, 300); });
    ASSERT_TRUE(WaitersReach(event, 1));
    EXPECT_TRUE(CloseHandle(event));
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_TIMEOUT);
}

DWORD WINAPI WaitForRelease(LPVOID parameter) {
    WaitForSingleObject(static_cast<HANDLE>(parameter), INFINITE);
    return 7;
}

TEST(WaitForSingleObject, CloseOfAThreadHandleWhileWaitedOnStillEndsTheWait) {
    // Keeps the thread alive until its handle has been closed under the waiter. The thread ends
    // only once this event is set.
    HANDLE release = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, WaitForRelease, release, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    std::atomic<DWORD> result{0xdeadbeef};
    std::thread waiter([&] { result = WaitForSingleObject(thread, INFINITE); });
    ASSERT_TRUE(WaitersReach(thread, 1));
    EXPECT_TRUE(CloseHandle(thread));
    // The wait holds the thread object, so the thread's end still reaches it.
    SetEvent(release);
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
    CloseHandle(release);
}

TEST(HostCountWaiters, RefusesHandlesThatCannotBeWaitedOn) {
    SetLastError(0xdeadbeef);
    // The failure value is the largest DWORD, so it can't be mistaken for a real count, where 0
    // means that nobody waits.
    EXPECT_EQ(HostCountWaiters(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

} // namespace

// One signal circulates round a ring of auto-reset events, passed on by threads whose
// waits keep timing out (a stress for the sanitizers as much as a check). A lost signal
// stalls the ring; a doubled one leaves two signals in it.
TEST(WaitForMultipleObjects, OneSignalRoundARingOfTimingOutWaitersStaysOne) {
    constexpr DWORD RingSize = 3;
    constexpr int Target = 20000;
    Events ring(RingSize, FALSE);
    std::atomic<int> hops{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> passers;
    for (int t = 0; t < 4; ++t) {
        passers.emplace_back([&] {
            while (!stop) {
                // The 1 ms timeout makes waits expire all the time, so signals often arrive just
                // as a waiter gives up.
                DWORD result = WaitForMultipleObjects(ring.size(), ring.data(), FALSE, 1);
                // WAIT_TIMEOUT and WAIT_FAILED are both larger than the three valid indices, so
                // this single comparison leaves them out.
                if (result < WAIT_OBJECT_0 + RingSize) {
                    ++hops;
                    // Passes the signal on to the next event: index 0 sets 1, 1 sets 2, and 2
                    // gives (2 + 1) % 3 = 0. Each successful wait consumes one signal and sets
                    // one, which keeps the total at one.
                    SetEvent(ring[(result - WAIT_OBJECT_0 + 1) % RingSize]);
                }
            }
        });
    }
    SetEvent(ring[0]);
    bool reached = Eventually([&] { return hops >= Target; }, std::chrono::seconds(60));
    // The passers must stop before the ring is examined. One that has already taken the signal
    // still passes it on before it sees the flag, so the signal isn't lost here.
    stop = true;
    for (std::thread& passer : passers) {
        passer.join();
    }
    EXPECT_TRUE(reached) << hops.load();
    // Exactly one signal is still in the ring.
    EXPECT_LT(WaitForMultipleObjects(ring.size(), ring.data(), FALSE, 0), WAIT_OBJECT_0 + RingSize);
    EXPECT_EQ(WaitForMultipleObjects(ring.size(), ring.data(), FALSE, 0), WAIT_TIMEOUT);
}

namespace {

// One instance is shared by all the threads of the test. It only points at the event and the
// counter, so both must outlive every thread.
struct ShortLivedWaiter {
    HANDLE event;
    std::atomic<int>* finished;
};

DWORD WINAPI WaitBrieflyThenEnd(LPVOID parameter) {
    auto* waiter = static_cast<ShortLivedWaiter*>(parameter);
    WaitForSingleObject(waiter->event, 1);
    // This is the thread's last use of the test's data. The result of the wait doesn't matter, as
    // a timeout and a signal both count as finished.
    ++*waiter->finished;
    return 0;
}

// Threads that end right after a wait that a signal satisfied just as it timed out: the
// signalling thread must never touch what the ended thread left behind (the sanitizers
// watch this one).
TEST(WaitForSingleObject, WaiterWhoseThreadEndsRightAfterItsWaitIsNeverWokenLater) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> finished{0};
    ShortLivedWaiter waiter{event, &finished};
    constexpr int Threads = 200;
    std::atomic<bool> stop{false};
    std::thread signaller([&] {
        while (!stop) {
            SetEvent(event);
        }
    });
    for (int i = 0; i < Threads; ++i) {
        HANDLE thread = CreateThread(nullptr, 0, WaitBrieflyThenEnd, &waiter, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        // The handle is dropped at once, so the threads can't be waited on later and the finished
        // counter is what tells the test that they are through.
        CloseHandle(thread);
    }
    EXPECT_TRUE(Eventually([&] { return finished == Threads; }));
    stop = true;
    // The signaller must be joined before the event is closed, or it would go on setting a closed
    // handle.
    signaller.join();
    CloseHandle(event);
}

} // namespace
