/*
 * Exercises the Win32 critical section calls for re-entry by the owner, exclusion between two
 * threads, and a section embedded in a heap record. The fixture initializes a fresh section for
 * each of its tests and deletes it afterwards, so every test must have left it as often as it
 * entered.
 */
#include <windows.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

class CriticalSectionTest : public testing::Test {
protected:
    CriticalSectionTest() { InitializeCriticalSection(&section_); }
    ~CriticalSectionTest() override { DeleteCriticalSection(&section_); }

    CRITICAL_SECTION section_;
};

TEST_F(CriticalSectionTest, OwnerMayEnterAgainAndOthersWaitUntilTheLastLeave) {
    EnterCriticalSection(&section_);
    EnterCriticalSection(&section_);
    EXPECT_TRUE(TryEnterCriticalSection(&section_));
    // Tries from a new thread, since the owner's own attempt would succeed. A successful try is
    // undone at once, and the join makes it sound to read the plain variable.
    auto otherCanEnter = [&] {
        BOOL entered = FALSE;
        std::thread other([&] {
            entered = TryEnterCriticalSection(&section_);
            if (entered) {
                LeaveCriticalSection(&section_);
            }
        });
        other.join();
        return entered != FALSE;
    };
    EXPECT_FALSE(otherCanEnter());
    // Two enters and one successful try make a depth of three. After two leaves one is still held,
    // so the other thread is kept out until the third.
    LeaveCriticalSection(&section_);
    LeaveCriticalSection(&section_);
    EXPECT_FALSE(otherCanEnter());
    LeaveCriticalSection(&section_);
    EXPECT_TRUE(otherCanEnter());
}

TEST_F(CriticalSectionTest, ExcludesConcurrentUpdates) {
    int counter = 0; // deliberately not atomic: the section is the only guard
    constexpr int Rounds = 20000;
    auto add = [&] {
        for (int i = 0; i < Rounds; ++i) {
            EnterCriticalSection(&section_);
            // The read and the write are separate steps; if both threads were inside at once,
            // updates would be lost and the sum would fall short of 40000.
            counter = counter + 1;
            LeaveCriticalSection(&section_);
        }
    };
    std::thread first(add);
    std::thread second(add);
    first.join();
    second.join();
    EXPECT_EQ(counter, 2 * Rounds);
}

TEST(CriticalSection, WorksInsideZeroFilledLocalHeapRecords) {
    struct Record {
        DWORD before;
        CRITICAL_SECTION lock;
        DWORD after;
    };
    auto* record = static_cast<Record*>(LocalAlloc(LPTR, sizeof(Record)));
    ASSERT_NE(record, nullptr);
    InitializeCriticalSection(&record->lock);
    EnterCriticalSection(&record->lock);
    LeaveCriticalSection(&record->lock);
    DeleteCriticalSection(&record->lock);
    // LPTR memory starts as zeros, so a changed neighbour would mean that the calls wrote beyond
    // the CRITICAL_SECTION itself.
    EXPECT_EQ(record->before, 0u);
    EXPECT_EQ(record->after, 0u);
    LocalFree(record);
}

} // namespace
