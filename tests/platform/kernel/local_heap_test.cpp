/*
 * Checks the local heap: sizes, contents, live block count and error codes across LocalAlloc,
 * LocalReAlloc, LocalSize and LocalFree. FillPattern and HasPattern work as a pair, one writing
 * known bytes before a resize and the other proving how many survived it. HostFailLocalAllocation
 * arms a failure a given number of allocations ahead, and HostLocalBlockCount shows whether blocks
 * were gained or lost. Both act on state shared by the process, so the tests compare counts with a
 * baseline and use up the failures they arm.
 */
#include <windows.h>

#include <host/kernel.h>

#include <cstring>

#include <gtest/gtest.h>

namespace {

// Byte i holds i * 7 + 3 cut to eight bits: 3, 10, 17 and so on. The values repeat after 256
// bytes, and the first is not zero, so a cleared block does not match.
void FillPattern(void* block, UINT bytes) {
    auto* data = static_cast<BYTE*>(block);
    for (UINT i = 0; i < bytes; ++i) {
        data[i] = static_cast<BYTE>(i * 7 + 3);
    }
}

bool HasPattern(const void* block, UINT bytes) {
    const auto* data = static_cast<const BYTE*>(block);
    for (UINT i = 0; i < bytes; ++i) {
        if (data[i] != static_cast<BYTE>(i * 7 + 3)) {
            return false;
        }
    }
    return true;
}

TEST(LocalAlloc, ZeroInitGivesZeroedUsableBlocksOfTheAskedSize) {
    // The blocks are read directly through the returned value, without LocalLock, so the moveable
    // kind must come back as a usable pointer too.
    for (UINT flags : {UINT{LPTR}, UINT{LHND}}) {
        auto* block = static_cast<BYTE*>(LocalAlloc(flags, 300));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(LocalSize(block), 300u);
        for (UINT i = 0; i < 300; ++i) {
            ASSERT_EQ(block[i], 0) << i;
        }
        EXPECT_EQ(LocalFree(block), nullptr);
    }
}

TEST(LocalAlloc, LiveBlockCountFollowsAllocationsAndFrees) {
    DWORD before = HostLocalBlockCount();
    // A request for zero bytes still gives a distinct block that is counted and needs its own
    // LocalFree.
    HLOCAL first = LocalAlloc(LMEM_FIXED, 0);
    HLOCAL second = LocalAlloc(LMEM_FIXED, 16);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(HostLocalBlockCount(), before + 2);
    LocalFree(first);
    LocalFree(second);
    EXPECT_EQ(HostLocalBlockCount(), before);
}

TEST(LocalReAlloc, GrowingAndShrinkingKeepTheContentsUpToTheSmallerSize) {
    struct Step {
        UINT bytes;
        // The smaller of the old and new size. Going from 100 to 512 keeps 100, from 512 to 4096
        // keeps 512, from 4096 to 64 keeps 64, and from 64 to 1024 keeps 64.
        UINT kept;
    };
    const Step steps[] = {{512, 100}, {4096, 512}, {64, 64}, {1024, 64}};
    HLOCAL block = LocalAlloc(LMEM_FIXED, 100);
    ASSERT_NE(block, nullptr);
    FillPattern(block, 100);
    for (const Step& step : steps) {
        HLOCAL resized = LocalReAlloc(block, step.bytes, LMEM_MOVEABLE);
        ASSERT_NE(resized, nullptr) << step.bytes;
        EXPECT_TRUE(HasPattern(resized, step.kept)) << step.bytes;
        EXPECT_EQ(LocalSize(resized), step.bytes);
        // Fills the whole new size, because the next step may expect more bytes than this one
        // kept: 512 after the growth to 4096.
        FillPattern(resized, step.bytes);
        // The resize may have moved the block, so the old handle must not be used again.
        block = resized;
    }
    LocalFree(block);
}

TEST(LocalReAlloc, ZeroInitClearsOnlyTheGrownPart) {
    HLOCAL block = LocalAlloc(LMEM_FIXED, 32);
    FillPattern(block, 32);
    auto* grown = static_cast<BYTE*>(LocalReAlloc(block, 96, LMEM_MOVEABLE | LMEM_ZEROINIT));
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(HasPattern(grown, 32));
    for (UINT i = 32; i < 96; ++i) {
        ASSERT_EQ(grown[i], 0) << i;
    }
    LocalFree(grown);
}

TEST(LocalReAlloc, FixedBlockShrinksInPlaceButDoesNotGrow) {
    HLOCAL block = LocalAlloc(LMEM_FIXED, 64);
    FillPattern(block, 64);
    // Without LMEM_MOVEABLE the block has to stay at its address: shrinking returns the same
    // pointer, and growing to 128 fails and leaves the 16-byte block intact.
    EXPECT_EQ(LocalReAlloc(block, 16, LMEM_FIXED), block);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LocalReAlloc(block, 128, LMEM_FIXED), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_TRUE(HasPattern(block, 16));
    EXPECT_EQ(LocalSize(block), 16u);
    LocalFree(block);
}

TEST(LocalReAlloc, InjectedFailureLeavesTheOldBlockValid) {
    HLOCAL block = LocalAlloc(LMEM_FIXED, 64);
    FillPattern(block, 64);
    DWORD live = HostLocalBlockCount();
    // A count of 1 hits the next allocation, here the one made by LocalReAlloc.
    HostFailLocalAllocation(1);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LocalReAlloc(block, 1024, LMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_TRUE(HasPattern(block, 64));
    EXPECT_EQ(LocalSize(block), 64u);
    EXPECT_EQ(HostLocalBlockCount(), live);
    EXPECT_EQ(LocalFree(block), nullptr);
}

TEST(LocalAlloc, InjectedFailureCountsLocalAllocAndLocalReAllocAlike) {
    HLOCAL first = LocalAlloc(LMEM_FIXED, 8);
    // Armed after the first LocalAlloc, which therefore does not count.
    HostFailLocalAllocation(3);
    HLOCAL resized = LocalReAlloc(first, 16, LMEM_MOVEABLE); // 1st
    ASSERT_NE(resized, nullptr);
    HLOCAL second = LocalAlloc(LMEM_FIXED, 8); // 2nd
    SetLastError(0xdeadbeef);
    HLOCAL third = LocalAlloc(LMEM_FIXED, 8); // 3rd: fails
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    HLOCAL fourth = LocalAlloc(LMEM_FIXED, 8);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(third, nullptr);
    EXPECT_NE(fourth, nullptr);
    LocalFree(resized);
    LocalFree(second);
    LocalFree(fourth);
}

TEST(LocalFree, NullIsFineAndForeignPointersAreRefused) {
    EXPECT_EQ(LocalFree(nullptr), nullptr);
    int notFromTheHeap = 0;
    SetLastError(0xdeadbeef);
    // LocalFree reports failure by returning the pointer it was given; null means success, which
    // is also the answer for a null argument.
    EXPECT_EQ(LocalFree(&notFromTheHeap), &notFromTheHeap);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LocalSize(&notFromTheHeap), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LocalReAlloc(&notFromTheHeap, 8, LMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(LocalFree, SecondFreeOfTheSameBlockIsRefused) {
    HLOCAL block = LocalAlloc(LMEM_FIXED, 8);
    EXPECT_EQ(LocalFree(block), nullptr);
    SetLastError(0xdeadbeef);
    // No allocation comes between the two frees, so the address cannot belong to a new block.
    EXPECT_EQ(LocalFree(block), block);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(LocalAlloc, UnknownFlagsAreRefused) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LocalAlloc(0x8000, 8), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

} // namespace
